#pragma once

namespace kx3::render::test
{
/** The spectral framing's pass-through gain: four overlapping Hann^2 frames with the 2/3
    overlap-add scale. */
constexpr double framingGain = 0.99951;

/** After a prepare the engine's first frames start at the file's first sample, so the first
    three hops are resynthesised from fewer overlapping frames and fade in, as they do in a host. */
constexpr int fadeInSamples = 1536;
} // namespace kx3::render::test
