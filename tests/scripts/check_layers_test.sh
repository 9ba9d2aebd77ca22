#!/usr/bin/env bash
# The layer check on small trees of one file each, then on the real tree.
#   check_layers_test.sh <check-layers.sh> <source-root>
set -uo pipefail
check="$1"
source_root="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# file | include line | expected: pass or fail
cases=(
  'foundation/a.h|#include "document/command_ids.h"|fail'
  'platform/a.cpp|#include "foundation/x.h"|fail'
  'audio/a.cpp|#include "wavefile/x.h"|pass'
  'app/a.cpp|  #  include "platform/x.h"|pass'
  'wavefile/a.cpp|#include <audio/x.h>|fail'
  'document/a.cpp|#include "tools/speech/x.h"|fail'
  'app/a.cpp|#include "resources/x.h"|fail'
  'app/a.cpp|#include "../x.h"|fail'
  'document/a.cpp|#include "gtest/gtest.h"|pass'
  'tests/wavefile/a.cpp|#include "tests/support/x.h"|pass'
  'tests/wavefile/a.cpp|#include "audio/x.h"|fail'
  'tests/support/a.h|#include "platform/x.h"|fail'
  'tests/tools/a.cpp|#include "tools/speech/x.h"|pass'
  'tools/a.cpp|#include "foundation/x.h"|pass'
  'tools/a.cpp|#include "wavefile/x.h"|fail'
  'resources/demo/a.cpp|#include "audio/x.h"|pass'
  'bench/a.cpp|#include "app/x.h"|pass'
  'platform/a.h|#include <QImage>|fail'
  'platform/a.cpp|#include <QImage>|pass'
  'audio/a.cpp|#include <QString>|fail'
  'tools/a.cpp|#include <QtCore/QString>|fail'
  'daz2/a.h|#include <QWidget>|pass'
  'foundation/a.h|#include <queue>|pass'
  'document/vuruze_doc_save.cpp|#include <QEventLoop>|fail'
  'document/document_base.h|#include <QObject>|fail'
  'document/document_playback.cpp|#include <QTimer>|fail'
  'document/label_file.cpp|#include <QString>|fail'
  'document/command_target.h|#include <QtCore/QObject>|fail'
  'views/vuruze_view.cpp|#include <QWidget>|pass'
  'document/a.cpp|#include "views/x.h"|fail'
  'views/a.cpp|#include "document/x.h"|pass'
  'views/a.cpp|#include "app/x.h"|fail'
  'app/a.cpp|#include "views/x.h"|pass'
  'tests/document/a.cpp|#include "views/x.h"|fail'
  'tests/views/a.cpp|#include "views/x.h"|pass'
  'cli/a.cpp|#include "document/x.h"|pass'
  'cli/a.cpp|#include "views/x.h"|fail'
  'cli/a.cpp|#include <QString>|fail'
  'document/vuruze_doc.h|#include <vector>|pass'
  'wavefile/journal/journal_steps.h|#include "wavefile/file_stream.h"|pass'
  'wavefile/journal/journal_layout.cpp|#include "platform/file_io.h"|pass'
  'wavefile/journal/journal_proof.h|#include "audio/x.h"|fail'
  'wavefile/journal/save_journal.cpp|#include "wavefile/background_saver.h"|fail'
  'wavefile/background_saver.h|#include "wavefile/journal/journal.h"|pass'
  'wavefile/background_saver.cpp|#include "wavefile/journal/journal_steps.h"|fail'
  'wavefile/riff_wave_save.cpp|#include "wavefile/journal/journal.h"|fail'
  'wavefile/riff_wave_overwrite.h|#include "wavefile/journal/hidden_files.h"|fail'
  'document/vuruze_doc.h|#include "wavefile/journal/journal.h"|pass'
  'document/vuruze_doc_save.cpp|#include "wavefile/journal/journal.h"|pass'
  'document/vuruze_doc.cpp|#include "wavefile/journal/journal_layout.h"|fail'
  'document/label_file.cpp|#include "wavefile/journal/journal.h"|fail'
  'audio/a.cpp|#include "wavefile/journal/journal.h"|fail'
  'views/a.cpp|#include "wavefile/journal/save_journal.h"|fail'
  'app/a.cpp|#include "wavefile/journal/journal.h"|fail'
  'resources/demo/a.cpp|#include "wavefile/journal/journal.h"|fail'
  'cli/a.cpp|#include "wavefile/journal/journal.h"|pass'
  'cli/a.cpp|#include "wavefile/journal/journal_recovery.h"|fail'
  'bench/a.cpp|#include "wavefile/journal/journal_layout.h"|pass'
  'fuzz/a.cpp|#include "wavefile/journal/save_journal.h"|pass'
  'tests/wavefile/journal/a.cpp|#include "wavefile/journal/journal_policy.h"|pass'
  'tests/document/a.cpp|#include "wavefile/journal/save_journal.h"|pass'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  if "$check" "$tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: $file with '$line': expected $expected, got $got"
    cat "$work/out"
    failures=$((failures + 1))
  elif [[ "$got" == fail ]] && ! grep -q "^$file:1:" "$work/out"; then
    echo "FAIL: $file with '$line': the report does not name the file and line"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done

# Trees of several files: expected, then file and include line pairs; a
# failing tree is reported at the first file's first line.
chains=(
  'fail|document/vuruze_doc.cpp|#include "daz2/progress_dialog.h"|daz2/progress_dialog.h|#include <QDialog>'
  'fail|document/vuruze_doc.h|#include "document/label_bar.h"|document/label_bar.h|#include "document/inner.h"|document/inner.h|#include <QImage>'
  'pass|document/vuruze_doc.cpp|#include "document/label_bar.h"|document/label_bar.h|#include <vector>'
  'fail|document/label_export.cpp|#include "document/dialog.h"|document/dialog.h|#include <QDialog>'
  'fail|document/label_file.h|#include "daz2/progress_dialog.h"|daz2/progress_dialog.h|#include <QDialog>'
  'pass|views/vuruze_view.cpp|#include "views/dialog.h"|views/dialog.h|#include <QDialog>'
  'pass|document/vuruze_doc.h|#include "document/a.h"|document/a.h|#include "document/vuruze_doc.h"'
)
for c in "${chains[@]}"; do
  IFS='|' read -r -a parts <<<"$c"
  expected="${parts[0]}"
  tree="$work/tree"
  rm -rf "$tree"
  for ((i = 1; i < ${#parts[@]}; i += 2)); do
    mkdir -p "$tree/$(dirname "${parts[i]}")"
    printf '%s\n' "${parts[i + 1]}" >>"$tree/${parts[i]}"
  done
  if "$check" "$tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: tree '$c': expected $expected, got $got"
    cat "$work/out"
    failures=$((failures + 1))
  elif [[ "$got" == fail ]] && ! grep -q "^${parts[1]}:1:" "$work/out"; then
    echo "FAIL: tree '$c': the report does not name the first file and line"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done

if ! "$check" "$source_root"; then
  echo "FAIL: the source tree itself breaks the layers"
  failures=$((failures + 1))
fi
exit $((failures > 0))
