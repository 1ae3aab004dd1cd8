#!/usr/bin/env python3
"""How well `kx3-render --learn auto` does against learning from the true noise-only stretch.

    bench/learn_auto_quality.py [KX3_RENDER] [WORKDIR]

KX3_RENDER defaults to build/tools/kx3-render/kx3-render, WORKDIR to build/learn-auto-quality.
The corpus (bench/noise_corpus.py) is generated into WORKDIR/corpus if it is not there. Every file
is rendered twice: with --learn auto (its choice read from --report) and with --learn START:END
over the stretch the generator left free of speech. For each the noise reduction is measured in
the pauses between phrases (their middle, 80 ms clear of the speech on each side): the level of
the input there minus the level of the output, in dB.

The targets: auto within 1 dB of the true section's reduction, and its section inside the noise-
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


def level_db(channels, rate, spans):
    total, count = 0.0, 0
    for samples in channels:
        for s, e in spans:
            a, b = int((s + MARGIN) * rate), int((e - MARGIN) * rate)
            for v in samples[a:b]:
                total += v * v
            count += max(0, b - a)
    return 10 * math.log10(total / count * 2 + 1e-30)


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
        before = level_db(noisy, rate, m["pauses"])
        record = chosen[path]
        _, cleaned_true = noise_corpus.read_wav(os.path.join(true_dir, name))
        reduction_true = before - level_db(cleaned_true, rate, m["pauses"])

        if record["status"] == "ok":
            _, cleaned_auto = noise_corpus.read_wav(os.path.join(auto_dir, name))
            reduction_auto = before - level_db(cleaned_auto, rate, m["pauses"])
            section = (record["learned"]["start_seconds"], record["learned"]["end_seconds"])
            inside = m["noise_only"][0] <= section[0] and section[1] <= m["noise_only"][1]
        else:
            reduction_auto, section, inside = float("nan"), None, False

        difference = reduction_auto - reduction_true
        key = (m["noise"], m["snr_db"])
        rows.setdefault(key, []).append((reduction_true, reduction_auto, difference, inside))

        if not inside or not abs(difference) <= TARGET_DB:
            misses.append("%-28s true %5.1f dB  auto %5.1f dB  (%+.2f)  section %s  stretch %s  %s"
                          % (name, reduction_true, reduction_auto, difference,
                             "%.2f-%.2f" % section if section else "-", "%.2f-%.2f" % tuple(m["noise_only"]),
                             record.get("error") or ""))

    print("| noise | SNR | files | NR true section (dB) | NR auto (dB) | auto - true (dB), worst | auto inside the stretch |")
    print("|---|---|---|---|---|---|---|")
    for (noise, snr), values in sorted(rows.items(), key=lambda kv: (noise_corpus.NOISES.index(kv[0][0]), kv[0][1])):
        n = len(values)
        mean_true = sum(v[0] for v in values) / n
        mean_auto = sum(v[1] for v in values) / n
        worst = max((v[2] for v in values), key=lambda d: abs(d) if d == d else float("inf"))
        print("| %s | %d dB | %d | %.1f | %.1f | %+.2f | %d/%d |"
              % (noise, snr, n, mean_true, mean_auto, worst, sum(1 for v in values if v[3]), n))

    if misses:
        print("\nmissed:")
        print("\n".join(misses))
        sys.exit(1)


if __name__ == "__main__":
    main()
