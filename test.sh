#!/usr/bin/env bash
# Builds and runs every test.
#   ./test.sh              release build in build/
#   ./test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/ (clang), with fuzz targets
#   ./test.sh --tsan       ThreadSanitizer build in build-tsan/ (clang)
#   --fuzz SECONDS         after the tests, run each fuzz target that long (sanitize build)
set -euo pipefail
cd "$(dirname "$0")"

mode=release
fuzz_seconds=0
while (($#)); do
  case "$1" in
    --sanitize) mode=asan ;;
    --tsan) mode=tsan ;;
    --fuzz) fuzz_seconds="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh --headless  # the black-box test needs a virtual display

jobs=$(nproc)
case "$mode" in
  release)
    dir=build
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
  asan)
    dir=build-asan
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVAD_SANITIZE=ON -DVAD_FUZZ=ON -DVAD_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
  tsan)
    dir=build-tsan
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVAD_TSAN=ON -DVAD_BENCH=OFF
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp ;;
esac

cmake --build "$dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300

if ((fuzz_seconds > 0)) && [[ -d "$dir/fuzz" ]]; then
  for f in "$dir"/fuzz/fuzz_*; do
    [[ -x "$f" ]] || continue
    echo "== fuzzing $(basename "$f") for ${fuzz_seconds}s"
    # New inputs go to a scratch corpus in the build folder; seeds in fuzz/corpus/ stay untouched.
    work="$dir/fuzz-corpus/$(basename "$f")"
    mkdir -p "$work"
    args=("$work")
    seeds="fuzz/corpus/$(basename "$f")"
    [[ -d "$seeds" ]] && args+=("$seeds")
    "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}" 2>&1 | tail -n 3
    test "${PIPESTATUS[0]}" -eq 0
  done
fi
echo "All tests passed ($mode)."
