#!/usr/bin/env python3
"""Generates the corpus on which `kx3-render --learn auto` is measured.

Each file is 12 s of speech-like phrases over steady noise at 48 kHz (32-bit float WAV), with a
3-second stretch of noise alone at the start, in the middle or at the end; beside it a .json file
says where that stretch is ("stretch", and "noise_only": from the syllable before it to the one
after), where the pauses between phrases are, and what the noise and the SNR are.

    bench/noise_corpus.py OUTDIR [NOISE...]

makes every noise, or only those named.

Noises: white, pink (Kellet's filter), brown (white noise integrated with a slow leak: its level
wanders over seconds, as traffic and wind do), hum and hum60 (50 or 60 Hz mains and their
harmonics, with a little hiss), fan (low-pass rumble, amplitude-modulated at the blade rate, with
the blade-pass tone) and hiss (tape hiss: white noise tilted up towards the treble); SNR 0, 10 and
20 dB (speech power over its active samples against the noise power); mono and stereo. Python's
standard library and sox (for resampling the 16 kHz speech) only. The same files every run.
"""

import array
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

RATE = 48000
SPEECH_RATE = 16000
SECONDS = 12.0
STRETCH = 3.0
POSITIONS = {"start": 0.0, "middle": 5.5, "end": SECONDS - STRETCH}
NOISES = ["white", "pink", "brown", "hum", "hum60", "fan", "hiss"]
SNRS = [0, 10, 20]
CHANNELS = [1, 2]
SPEECH_DBFS = -20.0   # RMS over the active samples, full-scale sine = 0 dBFS

VOWELS = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480), (570, 840, 2410)]


def write_float_wav(path, channels, rate):
    """channels: list of array('f') of equal length."""
    frames = len(channels[0])
    data = array.array("f", [0.0]) * (frames * len(channels))
    for c, samples in enumerate(channels):
        data[c::len(channels)] = samples
    if sys.byteorder != "little":
        data.byteswap()
    payload = data.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHHH", 18, 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32, 0))
        f.write(b"fact" + struct.pack("<II", 4, frames))
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def read_wav(path):
    """Returns (rate, [array('f') per channel]) for 16/24-bit PCM or 32-bit float, plain or extensible."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] not in (b"RIFF", b"RF64") or raw[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = body
        elif cid == b"data":
            data = body
            break
        pos += 8 + size + (size & 1)
    tag, nch, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag == 3 and bits == 32:
        samples = array.array("f")
        samples.frombytes(data[:len(data) // 4 * 4])
    elif tag == 1 and bits == 16:
        ints = array.array("h")
        ints.frombytes(data[:len(data) // 2 * 2])
        samples = array.array("f", (v / 32768.0 for v in ints))
    elif tag == 1 and bits == 24:
        samples = array.array("f", (int.from_bytes(data[i:i + 3], "little", signed=True) / 8388608.0
                                    for i in range(0, len(data) - 2, 3)))
    else:
        raise ValueError("%s: unsupported sample format %d/%d" % (path, tag, bits))
    if sys.byteorder != "little" and tag == 3:
        samples.byteswap()
    return rate, [samples[c::nch] for c in range(nch)]


def speech(seed, stretch_start):
    """Speech-like phrases at 16 kHz, none inside [stretch_start, stretch_start + STRETCH).
    Returns (samples, syllables as (start, end) in s, pauses between phrases as (start, end) in s)."""
    rng = random.Random(seed)
    n = int(SECONDS * SPEECH_RATE)
    out = array.array("f", [0.0]) * n
    syllables, pauses = [], []
    t = 0.25
    stretch_end = stretch_start + STRETCH
    while t < SECONDS - 0.3:
        if stretch_start - 0.05 <= t < stretch_end:
            t = stretch_end + 0.05
            continue
        phrase_end = None
        for _ in range(rng.randint(4, 9)):
            dur = rng.uniform(0.12, 0.3)
            if t + dur > SECONDS - 0.1 or (t + dur > stretch_start and t < stretch_end):
                break
            syllable(out, t, dur, rng)
            syllables.append((t, t + dur))
            phrase_end = t + dur
            t += dur + rng.uniform(0.04, 0.15)
        gap = rng.uniform(0.35, 0.7)
        if phrase_end is not None and phrase_end + gap < SECONDS - 0.3 and not (phrase_end + gap > stretch_start and phrase_end < stretch_end):
            pauses.append((phrase_end, phrase_end + gap))
        t = (phrase_end if phrase_end is not None else t) + gap
    return out, syllables, pauses


def syllable(out, start, dur, rng):
    f1, f2, f3 = rng.choice(VOWELS)
    f0a = rng.uniform(95, 190)
    f0b = f0a * rng.uniform(0.85, 1.15)
    first, count = int(start * SPEECH_RATE), int(dur * SPEECH_RATE)
    fricative = int(0.05 * SPEECH_RATE) if rng.random() < 0.3 else 0
    resonators = []
    for f, bw in ((f1, 80.0), (f2, 110.0), (f3, 160.0)):
        r = math.exp(-math.pi * bw / SPEECH_RATE)
        resonators.append([2 * r * math.cos(2 * math.pi * f / SPEECH_RATE), -r * r, 1 - r, 0.0, 0.0])
    phase, prev_noise = 0.0, 0.0
    for i in range(count):
        x = i / count
        env = 0.5 - 0.5 * math.cos(math.pi * x / 0.15) if x < 0.15 else 0.5 + 0.5 * math.cos(math.pi * (x - 0.15) / 0.85)
        f0 = f0a + (f0b - f0a) * x
        phase += f0 / SPEECH_RATE
        source = 0.0
        if phase >= 1.0:
            phase -= 1.0
            source = 1.0
        source += 0.03 * rng.gauss(0.0, 1.0)
        y = 0.0
        for res in resonators:
            v = res[2] * source + res[0] * res[3] + res[1] * res[4]
            res[4], res[3] = res[3], v
            y += v
        if i < fricative:
            noise = rng.gauss(0.0, 1.0)
            y += 0.15 * (noise - prev_noise) * (1.0 - i / fricative)
            prev_noise = noise
        out[first + i] += env * y


def upsample(samples):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.wav")
        write_float_wav(src, [samples], SPEECH_RATE)
        subprocess.run(["sox", src, "-r", str(RATE), dst], check=True)
        return read_wav(dst)[1][0]


def noise(kind, seed, n):
    rng = random.Random(seed)
    out = array.array("f", [0.0]) * n
    if kind == "white":
        for i in range(n):
            out[i] = rng.gauss(0.0, 1.0)
    elif kind == "pink":
        b0 = b1 = b2 = b3 = b4 = b5 = b6 = 0.0
        for i in range(n):
            w = rng.gauss(0.0, 1.0)
            b0 = 0.99886 * b0 + w * 0.0555179
            b1 = 0.99332 * b1 + w * 0.0750759
            b2 = 0.96900 * b2 + w * 0.1538520
            b3 = 0.86650 * b3 + w * 0.3104856
            b4 = 0.55000 * b4 + w * 0.5329522
            b5 = -0.7616 * b5 - w * 0.0168980
            out[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362
            b6 = w * 0.115926
    elif kind == "brown":
        # A leak at 2 Hz keeps the walk from drifting off; below it the level still wanders.
        walk = 0.0
        leak = math.exp(-2 * math.pi * 2.0 / RATE)
        for i in range(n):
            walk = leak * walk + rng.gauss(0.0, 1.0)
            out[i] = walk
    elif kind in ("hum", "hum60"):
        period = RATE // (50 if kind == "hum" else 60)
        cycle = [sum(a * math.sin(2 * math.pi * h * i / period + ph)
                     for h, a, ph in ((1, 1.0, 0.0), (2, 0.3, 0.7), (3, 0.7, 1.9), (5, 0.4, 2.4), (7, 0.2, 0.3), (9, 0.1, 1.1)))
                 for i in range(period)]
        for i in range(n):
            out[i] = cycle[i % period] + 0.03 * rng.gauss(0.0, 1.0)
    elif kind == "fan":
        rumble = 0.0
        a = math.exp(-2 * math.pi * 300.0 / RATE)
        for i in range(n):
            t = i / RATE
            rumble = a * rumble + (1 - a) * rng.gauss(0.0, 1.0)
            mod = 1.0 + 0.25 * math.sin(2 * math.pi * 23.0 * t)
            out[i] = mod * (8.0 * rumble + 0.15 * rng.gauss(0.0, 1.0)) + 0.25 * math.sin(2 * math.pi * 115.0 * t) \
                     + 0.1 * math.sin(2 * math.pi * 230.0 * t + 0.5)
    elif kind == "hiss":
        # Nearly flat in the bass, rising from about 2 kHz to some 17 dB more at the top: the
        # treble-heavy hiss of tape.
        previous = 0.0
        for i in range(n):
            w = rng.gauss(0.0, 1.0)
            out[i] = w - 0.75 * previous
            previous = w
    else:
        raise ValueError(kind)
    return out


def power(samples, start=0, end=None):
    end = len(samples) if end is None else end
    return sum(v * v for v in samples[start:end]) / max(1, end - start)


def main():
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= set(NOISES):
        sys.exit(__doc__)
    outdir = sys.argv[1]
    chosen = sys.argv[2:] or NOISES
    os.makedirs(outdir, exist_ok=True)
    n = int(SECONDS * RATE)

    for p_index, (position, stretch_start) in enumerate(POSITIONS.items()):
        raw, syllables, pauses = speech(1000 + p_index, stretch_start)
        # Where there is really nothing but noise: from the syllable before the stretch to the one after.
        noise_only = [max([e for s, e in syllables if e <= stretch_start + 1e-9], default=0.0),
                      min([s for s, e in syllables if s >= stretch_start + STRETCH - 1e-9], default=SECONDS)]
        voice = upsample(raw)[:n]
        voice.extend([0.0] * (n - len(voice)))
        active = [0] * n
        for s, e in syllables:
            for i in range(int(s * RATE), min(n, int(e * RATE))):
                active[i] = 1
        active_power = sum(v * v for v, a in zip(voice, active) if a) / max(1, sum(active))
        target = 10 ** (SPEECH_DBFS / 10) / 2   # RMS^2 of -20 dBFS relative to a full-scale sine
        scale = math.sqrt(target / active_power)
        voice = array.array("f", (v * scale for v in voice))

        for kind_index, kind in enumerate(NOISES):
            if kind not in chosen:
                continue
            noises = [noise(kind, 7000 + 10 * kind_index + c + 100 * p_index, n) for c in range(2)]
            if kind in ("hum", "hum60"):
                noises[1] = noises[0]   # the same mains on both channels
            unit = [math.sqrt(power(x)) for x in noises]
            for snr in SNRS:
                for channels in CHANNELS:
                    gain = math.sqrt(target / 10 ** (snr / 10))
                    tracks = []
                    for c in range(channels):
                        g = gain / unit[c]
                        voice_gain = 1.0 if c == 0 else 0.9
                        tracks.append(array.array("f", (voice_gain * v + g * x for v, x in zip(voice, noises[c]))))
                    name = "%s-%s-%02ddB-%s" % (position, kind, snr, "mono" if channels == 1 else "stereo")
                    write_float_wav(os.path.join(outdir, name + ".wav"), tracks, RATE)
                    with open(os.path.join(outdir, name + ".json"), "w") as f:
                        json.dump({"position": position, "noise": kind, "snr_db": snr, "channels": channels,
                                   "stretch": [stretch_start, stretch_start + STRETCH],
                                   "noise_only": noise_only, "pauses": pauses}, f, indent=1)
                    print(name)


if __name__ == "__main__":
    main()
