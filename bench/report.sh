#!/usr/bin/env bash
# Runs the benchmarks that set our code against an outside tool on the same
# input in the same run, and prints one table of the ratios:
#   save of a recording          against cp of the same file
#   Ctrl+S after one label change, through the document, against cp of the
#                                same file (1 min, 1 h, 1 GiB), with the bytes it wrote
#   conversion to 16 kHz mono    against sox
#   real FFT                     against FFTW (when libfftw3 is there)
#   forced alignment             against the length of the audio (real time)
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
((fft)) && run fft "$dir/bench/bench_bench_fft_fftw" --benchmark_filter='BM_RealFft/(256|512|1024)$'

python3 - "$out" "$fft" <<'PY'
import json, os, re, sys
out, fft = sys.argv[1], sys.argv[2] == "1"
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

text = open(os.path.join(out, "convert.txt")).read()
for m in re.finditer(r"^(\S+)\s+converter\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\n\s+sox\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)",
                     text, re.M):
    rows.append(("convert %s to 16 kHz mono / sox, wall" % m.group(1), m.group(2) + " s", m.group(5) + " s",
                 float(m.group(2)) / float(m.group(5)), ""))
    rows.append(("convert %s / sox, peak memory" % m.group(1), m.group(4) + " MiB", m.group(7) + " MiB",
                 float(m.group(4)) / float(m.group(7)), ""))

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

head = ("comparison (ours / theirs)", "ours", "theirs", "ratio", "target")
table = [head] + [(r[0], r[1], r[2], "%.2f" % r[3], r[4]) for r in rows]
widths = [max(len(r[i]) for r in table) for i in range(5)]
print()
for i, r in enumerate(table):
    print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    if i == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
PY
