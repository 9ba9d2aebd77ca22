#!/usr/bin/env bash
# The document's include path holds no Qt: the probe compiles with the
# document's flags, and the same probe including <QString> does not.
#   document_without_qt_test.sh <build-folder>
set -uo pipefail
build="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

if ! cmake --build "$build" --target vad_document_probe >"$out" 2>&1; then
  echo "FAIL: the probe does not compile with the document's flags"
  cat "$out"
  exit 1
fi
if cmake --build "$build" --target vad_document_qt_probe >"$out" 2>&1; then
  echo "FAIL: a Qt header compiled with the document's flags"
  exit 1
fi
# gcc and clang name a missing header in their own words.
if ! grep -qE "QString: No such file or directory|'QString' file not found" "$out"; then
  echo "FAIL: the probe with <QString> failed for another reason"
  cat "$out"
  exit 1
fi
grep 'QString' "$out"
