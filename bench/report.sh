#!/usr/bin/env bash
# Runs the benchmarks that set our code against an outside tool on the same
# input in the same run, and prints one table of the ratios:
#   save of a recording          against cp of the same file
#   Ctrl+S after one label change, through the document, against cp of the
#                                same file (1 min, 1 h, 1 GiB), with the bytes it wrote
#   conversion to 16 kHz mono    against sox (its default, and its quick "rate -q")
#   real FFT                     against FFTW (when libfftw3 is there)
#   forced alignment             against the length of the audio (real time)
#   aligner accuracy             against the equal division, on phrases spoken by
#                                espeak-ng (held-out part); peak memory and speed
#                                on 1- and 10-minute recordings
#   spectrogram shown on opening 3 h against 1 min
#   both caches of 3 h complete  with a busy loop beside the editor against alone
# Usage: bench/report.sh [build folder, default build]
#   VAD_BENCH_SAVE_MIB (1024) and VAD_BENCH_CONVERT_MINUTES (10) set the input sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"

scripts/install-deps.sh --bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAD_BENCH=ON >/dev/null
targets=(bench_bench_save_vs_cp bench_bench_document_save bench_bench_converter bench_bench_aligner)
fft=0
if grep -q '^FFTW3F_FOUND:INTERNAL=1' "$dir/CMakeCache.txt"; then
  targets+=(bench_bench_fft_fftw)
  fft=1
fi
accuracy=0
if grep -q '^ESPEAK_NG_FOUND:INTERNAL=1' "$dir/CMakeCache.txt"; then
  targets+=(bench_bench_aligner_accuracy)
  accuracy=1
fi
targets+=(bench_bench_cache_open)
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
run() {  # name, program, arguments...
  local name=$1; shift
  echo "== $name" >&2
  "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.txt" 2>&1 ||
    { cat "$out/$name.txt" >&2; echo "bench/report.sh: $name failed" >&2; exit 1; }
}
run save "$dir/bench/bench_bench_save_vs_cp"
# A temporary folder of its own: the cache folders of other runs of the
# editor on this machine prune by count, and would take its caches away.
mkdir "$out/tmp"
TMPDIR="$out/tmp" run docsave "$dir/bench/bench_bench_document_save"
run convert "$dir/bench/bench_bench_converter"
run align "$dir/bench/bench_bench_aligner"
((accuracy)) && run accuracy "$dir/bench/bench_bench_aligner_accuracy"
run caches "$dir/bench/bench_bench_cache_open"
((fft)) && run fft "$dir/bench/bench_bench_fft_fftw" --benchmark_filter='BM_RealFft/(256|512|1024)$'

python3 - "$out" "$fft" "$accuracy" <<'PY'
import json, os, re, sys
out, fft, accuracy = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "1"
rows = []

text = open(os.path.join(out, "save.txt")).read()
m = re.search(r"SaveFull (\d+) ms, cp (\d+) ms \(medians of (\d+) MiB\): ratio ([\d.]+)", text)
if m:
    rows.append(("save %s MiB (SaveFull) / cp" % m.group(3), m.group(1) + " ms", m.group(2) + " ms",
                 float(m.group(4)), "<= 1.5"))

text = open(os.path.join(out, "docsave.txt")).read()
ctrl_s = {}
for m in re.finditer(r"^Ctrl\+S (\S+) \((\d+) MiB\): save ([\d.]+) ms, ready ([\d.]+) ms, written (\d+) B, "
                     r"cache written (\d+) B; cp ([\d.]+) ms", text, re.M):
    size, mib, save, ready, written, cache, cp = m.groups()
    save, ready, cp = float(save), float(ready), float(cp)
    ctrl_s[size] = save
    target = "<= 0.15" if size == "1GiB" else ""
    rows.append(("Ctrl+S after one label change, %s (%s MiB) / cp" % (size, mib), "%.2f ms" % save, "%.1f ms" % cp,
                 save / cp, target))
    rows.append(("  the same until ready again (reload, caches) / cp", "%.2f ms" % ready, "%.1f ms" % cp, ready / cp,
                 ""))
    rows.append(("  bytes written by the save / by cp", "%s B" % written, "%d B" % (int(mib) << 20),
                 int(written) / float(int(mib) << 20), ""))
    rows.append(("  cache bytes written by the save", "%s B" % cache, "-", float(cache), "0"))
if "1GiB" in ctrl_s and "1min" in ctrl_s and ctrl_s["1min"] > 0:
    rows.append(("Ctrl+S 1 GiB / Ctrl+S 1 min", "%.2f ms" % ctrl_s["1GiB"], "%.2f ms" % ctrl_s["1min"],
                 ctrl_s["1GiB"] / ctrl_s["1min"], "<= 2"))

# sox's default resamples at high quality with dither, more than our filter
# does; "rate -q", its quick resampler, is the second anchor. Peaks are each
# conversion's own, read by /usr/bin/time.
text = open(os.path.join(out, "convert.txt")).read()
num = r"\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)"
for m in re.finditer(r"^(\S+)\s+converter" + num + r"\n\s+sox" + num + r"\n\s+sox_rate_q" + num, text, re.M):
    name, wall, peak = m.group(1), m.group(2), m.group(4)
    anchors = (("sox", m.group(5), m.group(7)), ("sox rate -q", m.group(8), m.group(10)))
    for tool, theirs, _ in anchors:
        rows.append(("convert %s to 16 kHz mono / %s, wall" % (name, tool), wall + " s", theirs + " s",
                     float(wall) / float(theirs), ""))
    for tool, _, theirs in anchors:
        rows.append(("convert %s / %s, peak memory" % (name, tool), peak + " MiB", theirs + " MiB",
                     float(peak) / float(theirs), ""))

if fft:
    for b in json.load(open(os.path.join(out, "fft.json")))["benchmarks"]:
        n = b["name"].split("/")[-1]
        rows.append(("real FFT N=%s / FFTW" % n, "%.0f ns" % b["ns_ours"], "%.0f ns" % b["ns_fftw"],
                     b["ns_ours"] / b["ns_fftw"], ""))

for b in json.load(open(os.path.join(out, "align.json")))["benchmarks"]:
    if "s_per_audio_s" in b and b.get("run_type", "iteration") == "iteration":
        audio = b.get("audio_s", 0)
        how = "aligner program" if b["name"].startswith("BM_AlignerProgram") else "aligner engine"
        rows.append(("%s on %.1f s of speech / its length" % (how, audio), "%.2f s" % (b["s_per_audio_s"] * audio),
                     "%.2f s" % audio, b["s_per_audio_s"], "< 1 (real time)"))

if accuracy:
    text = open(os.path.join(out, "accuracy.txt")).read()
    # The headline reference starts a stop at its closure, as phonetic labels
    # have it; the synthesiser's own, at its release, is beside it.
    for convention, name, targets in (
            ("", "closure", {"within20": ">= 87 %", "stop_within20": ">= 85 %",
                             "speech_silence_within20": ">= 90 %", "within50": ">= 96 %"}),
            (" release", "release", {})):
        m = re.search(r"^summary held-out%s: (.*)$" % convention, text, re.M)
        if not m:
            continue
        v = dict(zip(m.group(1).split()[0::2], m.group(1).split()[1::2]))
        for key, what in (("within20", "boundaries within 20 ms"),
                          ("stop_within20", "before a stop/affricate within 20 ms"),
                          ("speech_silence_within20", "speech/silence within 20 ms"),
                          ("within50", "boundaries within 50 ms")):
            if convention and key not in ("within20", "stop_within20"):
                continue
            ours, theirs = float(v[key]), float(v["equal_" + key])
            rows.append(("aligner, held-out phrases (%s failed of %s), stops from their %s: %s / equal division" %
                         (v["failed"], v["phrases"], name, what), "%.1f %%" % ours, "%.1f %%" % theirs,
                         ours / theirs if theirs else 0, targets.get(key, "")))
    for m in re.finditer(r"^summary long (\d+) s: ok (\d) .*peak_mib ([\d.]+) wall_s ([\d.]+) rtf ([\d.]+) "
                         r"cpu_s ([\d.]+) cpu_rtf ([\d.]+) within20 ([\d.]+)", text, re.M):
        minutes = int(m.group(1)) // 60
        rows.append(("aligner on %d min (%s %% within 20 ms%s): peak memory / 500 MiB" %
                     (minutes, m.group(8), "" if m.group(2) == "1" else ", FAILED"),
                     m.group(3) + " MiB", "500 MiB", float(m.group(3)) / 500, "<= 1"))
        rows.append(("aligner on %d min: wall time / its length" % minutes, m.group(4) + " s",
                     "%d s" % (minutes * 60), float(m.group(5)), "<= 0.1"))
        rows.append(("aligner on %d min: CPU time / its length" % minutes, m.group(6) + " s",
                     "%d s" % (minutes * 60), float(m.group(7)), "<= 0.1"))

text = open(os.path.join(out, "caches.txt")).read()
m = re.search(r"spectrogram shows: 3 h ([\d.]+) ms, 1 min ([\d.]+) ms: ratio ([\d.]+)", text)
if m:
    rows.append(("spectrogram shown on opening, 3 h / 1 min", m.group(1) + " ms", m.group(2) + " ms",
                 float(m.group(3)), "<= 1.5"))
m = re.search(r"caches of 3 h complete: busy ([\d.]+) s, alone ([\d.]+) s: ratio ([\d.]+)", text)
if m:
    rows.append(("caches of 3 h complete, busy loop beside / alone", m.group(1) + " s", m.group(2) + " s",
                 float(m.group(3)), "finishes"))
elif "caches of 3 h complete" in text:
    rows.append(("caches of 3 h complete, busy loop beside / alone", "not finished", "", float("nan"), "finishes"))

head = ("comparison (ours / theirs)", "ours", "theirs", "ratio", "target")
table = [head] + [(r[0], r[1], r[2], "%.2f" % r[3], r[4]) for r in rows]
widths = [max(len(r[i]) for r in table) for i in range(5)]
print()
for i, r in enumerate(table):
    print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    if i == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
print()
print("sox: its default, high-quality resampling with dither; sox rate -q: its quick resampler.")
PY
