#!/usr/bin/env python3
"""Prints how far one render is from another: the RMS of their difference relative to the RMS of
the first, in dB. Both must be 32-bit float WAV files (kx3-render's default output) of the same
length and channel count.

    scripts/render-difference.py before.wav after.wav
"""
import array
import math
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) - len(body) % 4])
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit(f"{path}: no fmt or data chunk")
    encoding, channels, rate, _, _, bits = fmt
    if bits != 32 or encoding not in (3, 0xFFFE):
        sys.exit(f"{path}: not 32-bit float samples (render with --bits 32)")
    return channels, rate, samples


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    a, b = read_float_wav(sys.argv[1]), read_float_wav(sys.argv[2])
    if a[:2] != b[:2] or len(a[2]) != len(b[2]):
        sys.exit("the files differ in channel count, sample rate or length")
    reference = math.fsum(x * x for x in a[2])
    difference = math.fsum((x - y) ** 2 for x, y in zip(a[2], b[2]))
    if reference == 0.0:
        sys.exit("the first file is silent")
    peak = max(abs(x - y) for x, y in zip(a[2], b[2]))
    if difference == 0.0:
        print("identical (difference -inf dB relative RMS)")
    else:
        print(f"difference {10.0 * math.log10(difference / reference):.1f} dB relative RMS, "
              f"largest sample difference {peak:.3g}")


if __name__ == "__main__":
    main()
