#!/usr/bin/env bash
# Runs the benchmarks that set our code against an outside tool on the same
# input in the same run, and prints one table of the ratios:
#   save of a recording          against cp of the same file
#   Ctrl+S after one label change, through the document, against cp of the
#                                same file (1 min, 1 h, 1 GiB), with the bytes it wrote;
#                                the same on 44.1 kHz stereo read through a working copy
#                                (1 min, 1 h, 3 h), with the bytes written to the copy
#   open and Ctrl+S of a recording beside 200 other recordings' journals
#                                against beside none
#   conversion to 16 kHz mono    against sox (its default, and its quick "rate -q")
#   real FFT                     against FFTW (when libfftw3 is there)
#   forced alignment             against the length of the audio (real time)
#   aligner accuracy             against the equal division, on phrases spoken by
#                                espeak-ng (held-out part); peak memory and speed
#                                on 1- and 10-minute recordings
#   spectrogram shown on opening 3 h against 1 min
#   both caches of 3 h complete  with a busy loop beside the editor against alone
# and then, in a table of its own, every step on 1,000 to 1,048,576 labelled
# marks (open, Ctrl+S, Save As, export, import, vad_marks, Insert, delete,
# undo, peak memory) with the ratio of 1,048,576 marks to 100,000, and last
# the editor's share of a core at rest on 10 and 1,000,000 marks.
# Usage: bench/report.sh [build folder, default build] [many-marks | idle: that table alone]
#   VAD_BENCH_SAVE_MIB (1024) and VAD_BENCH_CONVERT_MINUTES (10) set the input sizes,
#   VAD_BENCH_MARKS (1000,10000,100000,1048576) the numbers of marks.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
only="${2:-}"

scripts/install-deps.sh --bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAD_BENCH=ON >/dev/null
targets=(bench_bench_save_vs_cp bench_bench_document_save bench_bench_folder_journals bench_bench_converter
         bench_bench_aligner)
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
targets+=(bench_bench_cache_open bench_bench_many_marks)
targets+=(bench_bench_idle_cpu)
[[ "$only" == many-marks ]] && targets=(bench_bench_many_marks)
[[ "$only" == idle ]] && targets=(bench_bench_idle_cpu)
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
run() {  # name, program, arguments...
  local name=$1; shift
  echo "== $name" >&2
  "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.txt" 2>&1 ||
    { cat "$out/$name.txt" >&2; echo "bench/report.sh: $name failed" >&2; exit 1; }
}
many_marks() {
  mkdir -p "$out/marks-tmp"
  TMPDIR="$out/marks-tmp" run marks "$dir/bench/bench_bench_many_marks"
  # A child that failed says why.
  grep -E "^(vad_marks|the session): " "$out/marks.txt" >&2 || true
  python3 - "$out/marks.txt" <<'PY'
import re, sys
sys.path.insert(0, "bench")
from markdown_table import print_table
figures = {}
for m in re.finditer(r"^many-marks (\S+) (\d+): ([\d.]+)$", open(sys.argv[1]).read(), re.M):
    figures.setdefault(m.group(1), {})[int(m.group(2))] = float(m.group(3))
sizes = sorted({n for values in figures.values() for n in values})
# operation, figure, unit, targets ({marks: bound}).
rows = [
    ("open", "open", "s", {}),
    ("Ctrl+S in place after one Insert", "ctrl_s", "s", {100000: 0.3, 1048576: 15}),
    ("Ctrl+S, 48 kHz stereo through a working copy", "ctrl_s_conv", "s", {}),
    ("first Ctrl+S of an aligner's file", "first_ctrl_s", "s", {100000: 0.2}),
    ("  the same, 48 kHz stereo through a working copy", "first_ctrl_s_conv", "s", {100000: 0.2, 1048576: 2}),
    ("Save As", "save_as", "s", {100000: 0.3}),
    ("label export", "export", "s", {100000: 0.3, 1048576: 15}),
    ("label import", "import", "s", {}),
    ("vad_marks RECORDING LABELS", "vad_marks", "s", {100000: 1.5, 1048576: 15}),
    ("  its peak memory", "vad_marks_peak_mib", "MiB", {1048576: 500}),
    ("Insert", "insert", "ms", {1048576: 300}),
    ("delete", "delete", "ms", {1048576: 300}),
    ("undo", "undo", "ms", {1048576: 300}),
    ("redo", "redo", "ms", {}),
    ("peak memory of the editor", "peak_mib", "MiB", {1048576: 600}),
    ("peak of a session in the editor: open, Insert, Ctrl+S, import, Ctrl+S", "session_peak_mib", "MiB", {}),
    ("  the same, 48 kHz stereo through a working copy", "session_peak_mib_conv", "MiB", {1048576: 600}),
]
big, small = 1048576, 100000
head = ["operation"] + ["{:,}".format(n) for n in sizes] + ["{:,} / {:,}".format(big, small), "target"]
table = [head]
for name, key, unit, targets in rows:
    values = figures.get(key, {})
    cells = [name]
    for n in sizes:
        if n not in values:
            cells.append("-")
            continue
        v = values[n] / 1000 if unit == "s" else values[n]
        cells.append({"s": "%.3f s", "ms": "%.3f ms", "MiB": "%.0f MiB"}[unit] % v)
    ratio = values[big] / values[small] if big in values and values.get(small) else float("nan")
    cells.append("%.1f" % ratio)
    bounds = ["<= %g %s at %s" % (b, unit, "{:,}".format(n)) for n, b in sorted(targets.items())]
    cells.append("; ".join(bounds + ["ratio <= 15"]))
    table.append(cells)
print_table(table)
print("Times are medians of the rounds; Ctrl+S and Save As: the save command whole, the reload included.")
print("The first Ctrl+S of an aligner's file moves its marks and labels from before the samples to behind them.")
PY
}
# The editor program at rest, on a virtual display when there is one to
# start, else on Qt's offscreen platform.
idle_cpu() {
  echo "== idle" >&2
  local idle=("$dir/bench/bench_bench_idle_cpu") platform=offscreen
  if command -v xvfb-run >/dev/null; then
    idle=(xvfb-run -a -s "-screen 0 1600x1000x24" env VAD_IDLE_PLATFORM=xcb "${idle[@]}")
    platform="xcb (xvfb)"
  fi
  "${idle[@]}" >"$out/idle.txt" 2>&1 || { cat "$out/idle.txt" >&2; echo "bench/report.sh: idle failed" >&2; exit 1; }
  python3 - "$out/idle.txt" "$platform" <<'PY'
import re, sys
sys.path.insert(0, "bench")
from markdown_table import print_table
rows = [("editor at rest, %s marks: share of a core" % "{:,}".format(int(n)), "%.2f %%" % (100 * float(v)), "<= 1 %")
        for n, v in re.findall(r"^idle-cpu (\d+): ([\d.]+)$", open(sys.argv[1]).read(), re.M)]
print_table([("measure", "value", "target")] + rows)
print("The editor open on a 16 kHz recording, its caches built, left alone; platform: %s." % sys.argv[2])
PY
}
if [[ "$only" == many-marks ]]; then
  many_marks
  exit 0
fi
if [[ "$only" == idle ]]; then
  idle_cpu
  exit 0
fi
run save "$dir/bench/bench_bench_save_vs_cp"
# A temporary folder of its own: the cache folders of other runs of the
# editor on this machine prune by count, and would take its caches away.
mkdir "$out/tmp"
TMPDIR="$out/tmp" run docsave "$dir/bench/bench_bench_document_save"
run journals "$dir/bench/bench_bench_folder_journals"
run convert "$dir/bench/bench_bench_converter"
run align "$dir/bench/bench_bench_aligner"
((accuracy)) && run accuracy "$dir/bench/bench_bench_aligner_accuracy"
run caches "$dir/bench/bench_bench_cache_open"
((fft)) && run fft "$dir/bench/bench_bench_fft_fftw" --benchmark_filter='BM_RealFft/(256|512|1024)$'

python3 - "$out" "$fft" "$accuracy" <<'PY'
import json, os, re, sys
sys.path.insert(0, "bench")
from markdown_table import print_table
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
    target = "<= 0.15" if size in ("1GiB", "44k1-stereo-3h") else ""
    rows.append(("Ctrl+S after one label change, %s (%s MiB) / cp" % (size, mib), "%.2f ms" % save, "%.1f ms" % cp,
                 save / cp, target))
    rows.append(("  the same until ready again (reload, caches) / cp", "%.2f ms" % ready, "%.1f ms" % cp, ready / cp,
                 ""))
    rows.append(("  bytes written by the save / by cp", "%s B" % written, "%d B" % (int(mib) << 20),
                 int(written) / float(int(mib) << 20), ""))
    rows.append(("  cache bytes written by the save (a stamp per cache)", "%s B" % cache, "-", float(cache),
                 "<= 16"))
    m = re.search(r"^  %s working copy written (\d+) B; private temporary folder (\d+) B after opening, "
                  r"(\d+) B after (\d+) saves" % re.escape(size), text, re.M)
    if m:
        copy, opened, saved, saves = m.groups()
        rows.append(("  working copy bytes written by the save", "%s B" % copy, "-", float(copy), "0"))
        rows.append(("  private temporary folder after %s saves / after opening" % saves, "%s B" % saved,
                     "%s B" % opened, int(saved) / float(opened) if int(opened) else 0, "1"))
for long, short, what in (("1GiB", "1min", "Ctrl+S 1 GiB / Ctrl+S 1 min"),
                          ("44k1-stereo-3h", "44k1-stereo-1min", "Ctrl+S 44.1 kHz stereo 3 h / 1 min")):
    if long in ctrl_s and short in ctrl_s and ctrl_s[short] > 0:
        rows.append((what, "%.2f ms" % ctrl_s[long], "%.2f ms" % ctrl_s[short], ctrl_s[long] / ctrl_s[short], "<= 2"))

# Beside the journals of 200 other recordings against beside none; what
# they add to Ctrl+S has a bound of its own.
in_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
journals = {}
for b in json.load(open(os.path.join(out, "journals.json")))["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration":
        name, others = b["name"].split("/")[:2]
        journals[(name, int(others))] = b["real_time"] * in_ms[b["time_unit"]]
for name, what, target in (("BM_OpenRecovery", "journal recovery at open", ""),
                           ("BM_CtrlS", "Ctrl+S after one label change", "+ < 5 ms")):
    if (name, 0) in journals and (name, 200) in journals:
        alone, beside = journals[(name, 0)], journals[(name, 200)]
        rows.append(("%s beside 200 other recordings' journals / beside none (+%.2f ms)" % (what, beside - alone),
                     "%.2f ms" % beside, "%.2f ms" % alone, beside / alone if alone > 0 else float("nan"), target))
    # The same journals of 50 owners, each asked about in the user database
    # (only when the benchmark ran as root).
    many = (name + "ManyOwners", 100200)
    if (name, 0) in journals and many in journals:
        alone, beside = journals[(name, 0)], journals[many]
        rows.append(("%s beside 200 journals of 50 owners / beside none (+%.2f ms)" % (what, beside - alone),
                     "%.2f ms" % beside, "%.2f ms" % alone, beside / alone if alone > 0 else float("nan"), target))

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
print_table([head] + [(r[0], r[1], r[2], "%.2f" % r[3], r[4]) for r in rows])
print("sox: its default, high-quality resampling with dither; sox rate -q: its quick resampler.")
PY
many_marks
idle_cpu
