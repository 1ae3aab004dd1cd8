#pragma once

namespace kx3::test
{
/** The host setting most tests run at: 48 kHz in blocks of 512 samples. The latency is the
    engine's at every rate, written out as the number a host is told. */
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int latency = 2560;
} // namespace kx3::test
