#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the editor need, only
# those that are missing. Usage: scripts/install-deps.sh [--run | --headless]
#   --run       also what the editor needs to show on a display
#   --headless  also a virtual display, and what drives the editor there and
#               grabs its window (run.sh without a display, the black-box test)
#   --bench     also FFTW, the yardstick of bench/report.sh, espeak-ng's library,
#               which speaks the aligner's accuracy set, and GNU time, which
#               reads a conversion's own peak memory there
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libacl1-dev libnss-wrapper
  fonts-noto-cjk fonts-dejavu-core locales
  sox espeak-ng python3
  libpocketsphinx-dev pocketsphinx-en-us
  # a real exFAT volume for the tests of files replaced where no owners are
  exfatprogs exfat-fuse fuse3
)
case "${1:-}" in
  --run) packages+=(xvfb xauth) ;;
  --headless) packages+=(xvfb xauth xdotool imagemagick) ;;
  --bench) packages+=(libfftw3-dev libespeak-ng-dev time) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "need root to run: $*" >&2; return 1; fi
}

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number tests run under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8" >&2
fi
