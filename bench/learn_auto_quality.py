#!/usr/bin/env python3
"""How well `kx3-render --learn auto` does against learning from the true noise-only stretch.

    bench/learn_auto_quality.py [KX3_RENDER] [WORKDIR]

KX3_RENDER defaults to build/tools/kx3-render/kx3-render, WORKDIR to build/learn-auto-quality.
The corpus (bench/noise_corpus.py) is generated into WORKDIR/corpus if it is not there. Every file
is rendered twice: with --learn auto (its choice read from --report) and with --learn START:END
over the stretch the generator left free of speech. For each the noise reduction is measured in
the pauses between phrases (their middle, 80 ms clear of the speech on each side): the level of
the input there minus the level of the output, in dB, over all frequencies and above 100 Hz
(brown noise and fan rumble keep most of their power below 50 Hz, where the noise reduction
leaves every bin alone: over all frequencies, their reduction says little about the profile).

The targets: auto within 1 dB of the true section's reduction (both measures), and its section inside the noise-
only stretch (from the syllable before the 3-second stretch to the one after; every stretch is
longer than the 1.5 s the target is stated for). Prints a row
per noise and SNR (over the three positions and mono/stereo), then the files that miss a target;
exits 1 if any does.
"""

import glob
import json
import math
import os
import subprocess
import sys

sys.dont_write_bytecode = True   # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import noise_corpus  # noqa: E402

MARGIN = 0.08
TARGET_DB = 1.0


HIGH_PASS_HZ = 100.0
SETTLE = 0.1   # the high-pass runs this long before each span, so that it has settled


def level_db(channels, rate, spans, high_pass=False):
    if high_pass:   # second-order Butterworth
        w = math.tan(math.pi * HIGH_PASS_HZ / rate)
        norm = 1.0 / (1.0 + math.sqrt(2.0) * w + w * w)
        b0, b1, b2 = norm, -2.0 * norm, norm
        a1, a2 = 2.0 * (w * w - 1.0) * norm, (1.0 - math.sqrt(2.0) * w + w * w) * norm
    total, count = 0.0, 0
    for samples in channels:
        for s, e in spans:
            a, b = int((s + MARGIN) * rate), int((e - MARGIN) * rate)
            if b <= a:
                continue
            if high_pass:
                x1 = x2 = y1 = y2 = 0.0
                for i in range(max(0, a - int(SETTLE * rate)), b):
                    x = samples[i]
                    y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
                    x2, x1, y2, y1 = x1, x, y1, y
                    if i >= a:
                        total += y * y
            else:
                for v in samples[a:b]:
                    total += v * v
            count += b - a
    return 10 * math.log10(total / count * 2 + 1e-30)


def reductions(noisy, cleaned, rate, spans):
    """(over all frequencies, above 100 Hz), in dB."""
    return tuple(level_db(noisy, rate, spans, hp) - level_db(cleaned, rate, spans, hp) for hp in (False, True))


def main():
    render = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tools/kx3-render/kx3-render")
    work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/learn-auto-quality")
    corpus = os.path.join(work, "corpus")

    if not glob.glob(os.path.join(corpus, "*.wav")):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "noise_corpus.py"), corpus],
                       check=True, stdout=subprocess.DEVNULL)

    inputs = sorted(glob.glob(os.path.join(corpus, "*.wav")))
    meta = {p: json.load(open(p[:-4] + ".json")) for p in inputs}
    auto_dir, true_dir = os.path.join(work, "auto"), os.path.join(work, "true")
    report = os.path.join(work, "auto.json")

    subprocess.run([render, "--quiet", "--force", "-j", "2", "--learn", "auto", "--report", report, "-o", auto_dir + "/"]
                   + inputs)
    for position in sorted({m["position"] for m in meta.values()}):
        group = [p for p in inputs if meta[p]["position"] == position]
        start, end = meta[group[0]]["stretch"]
        subprocess.run([render, "--quiet", "--force", "-j", "2", "--learn", "%g:%g" % (start, end), "-o", true_dir + "/"]
                       + group, check=True)

    chosen = {r["input"]: r for r in json.load(open(report))["files"]}
    rows, misses = {}, []

    for path in inputs:
        m = meta[path]
        name = os.path.basename(path)
        rate, noisy = noise_corpus.read_wav(path)
        record = chosen[path]
        _, cleaned_true = noise_corpus.read_wav(os.path.join(true_dir, name))
        true = reductions(noisy, cleaned_true, rate, m["pauses"])

        if record["status"] == "ok":
            _, cleaned_auto = noise_corpus.read_wav(os.path.join(auto_dir, name))
            auto = reductions(noisy, cleaned_auto, rate, m["pauses"])
            section = (record["learned"]["start_seconds"], record["learned"]["end_seconds"])
            inside = m["noise_only"][0] <= section[0] and section[1] <= m["noise_only"][1]
        else:
            auto, section, inside = (float("nan"), float("nan")), None, False

        differences = [a - t for a, t in zip(auto, true)]
        difference = max(differences, key=lambda d: abs(d) if d == d else float("inf"))
        key = (m["noise"], m["snr_db"])
        rows.setdefault(key, []).append((true, auto, difference, inside))

        if not inside or not abs(difference) <= TARGET_DB:
            misses.append("%-28s true %5.1f / %5.1f dB  auto %5.1f / %5.1f dB  (%+.2f)  section %s  stretch %s  %s"
                          % (name, true[0], true[1], auto[0], auto[1], difference,
                             "%.2f-%.2f" % section if section else "-", "%.2f-%.2f" % tuple(m["noise_only"]),
                             record.get("error") or ""))

    print("| noise | SNR | files | NR true section (dB) | NR auto (dB) | NR above 100 Hz, true / auto (dB) "
          "| auto - true (dB), worst | auto inside the stretch |")
    print("|---|---|---|---|---|---|---|---|")
    for (noise, snr), values in sorted(rows.items(), key=lambda kv: (noise_corpus.NOISES.index(kv[0][0]), kv[0][1])):
        n = len(values)
        mean = lambda which, measure: sum(v[which][measure] for v in values) / n
        worst = max((v[2] for v in values), key=lambda d: abs(d) if d == d else float("inf"))
        print("| %s | %d dB | %d | %.1f | %.1f | %.1f / %.1f | %+.2f | %d/%d |"
              % (noise, snr, n, mean(0, 0), mean(1, 0), mean(0, 1), mean(1, 1), worst, sum(1 for v in values if v[3]), n))

    if misses:
        print("\nmissed:")
        print("\n".join(misses))
        sys.exit(1)


if __name__ == "__main__":
    main()
