#!/usr/bin/env bash
# Builds the editor and starts it: ./run.sh [file.wav] (without a file: the demo recording)
# Without a display it runs the editor on a virtual one, saves a picture of its
# window to build/run-screenshot.png (or $VAD_SCREENSHOT) and ends.
set -euo pipefail
cd "$(dirname "$0")"

headless=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  headless=1
fi

if ((headless)); then scripts/install-deps.sh --headless; else scripts/install-deps.sh --run; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vad vad_demo
args=()
if (($#)); then
  args+=("$(realpath -- "$1")")
else
  args+=("$PWD/build/demo/demo.wav")  # a recording with marks and labels, made by the build
fi

if ((!headless)); then
  exec build/vad "${args[@]}"
fi

shot="$(realpath -m -- "${VAD_SCREENSHOT:-build/run-screenshot.png}")"
echo "run.sh: no display here, so the editor runs on a virtual one (xvfb) and its window is saved as a picture."
xvfb-run -a -s "-screen 0 1600x1000x24" python3 scripts/vad_x11.py shot "$shot" -- build/vad "${args[@]}"
echo "run.sh: screenshot of the editor with ${args[0]##*/} saved to $shot"
