#!/usr/bin/env bash
# Builds the editor and starts it: ./run.sh [file.wav] (without a file: the demo recording)
set -euo pipefail
cd "$(dirname "$0")"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display available (DISPLAY and WAYLAND_DISPLAY are not set)." >&2
  echo "Start it inside a desktop session, or under a virtual display: xvfb-run ./run.sh" >&2
  exit 2
fi

scripts/install-deps.sh --run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vad vad_demo
args=()
if (($#)); then
  args+=("$(realpath -- "$1")")
else
  args+=("$PWD/build/demo/demo.wav")  # a recording with marks and labels, made by the build
fi
exec build/vad "${args[@]}"
