#!/usr/bin/env bash
# Fails when a source file includes a layer above its own.
#   scripts/check-layers.sh [source-root]
#
# Layers, bottom-up: platform, foundation, wavefile, audio, daz2, document,
# views, app.
# A layer's files include their own layer and the ones below it.
#   tests/<layer>/   like <layer>, plus tests/
#   tests/tools/     like tools/, plus tests/
#   tests/support/   tests/ only: every test program links it
#   tools/           platform, foundation and tools/ (standalone programs)
#   cli/             the document and the layers below it, and cli/ (programs
#                    without windows)
#   resources/       any layer (programs that make the shipped data)
#   bench/, fuzz/, other tests/ folders: anything
# The save journal (wavefile/journal/) is a room of wavefile that only a few
# reach into, one way:
#   wavefile/journal/      the RIFF model (the rest of wavefile/), foundation,
#                          platform; never the saver above it
#   the saver              wavefile/background_saver.*: the room's public header
#                          wavefile/journal/journal.h; no other file of wavefile/
#                          includes a journal header
#   the document's save and open (document/vuruze_doc*), cli/: the public header
#   bench/, fuzz/, tests/  any journal header
#   anything else          none
# An include may not climb out with "../". Qt headers belong to the layers that
# draw with widgets (daz2, views, app), the platform layer's .cpp files, and the
# programs and tests: never to a platform header, foundation, wavefile, audio,
# document, cli or tools. The document runs without Qt: no file of document/ nor any
# header it reaches includes a Qt header; its dialogs and event loop are the
# host's.
# The build holds finer walls still (each library's include root shows only
# what it links, so daz2 cannot reach audio either); this check names the
# offending line before a compiler gets there.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

folders=(platform foundation wavefile audio daz2 document views app cli tools resources tests bench fuzz)
present=()
for f in "${folders[@]}"; do [[ -d "$f" ]] && present+=("$f"); done
((${#present[@]})) || { echo "check-layers: no source folders under $root" >&2; exit 2; }

find "${present[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 |
  { xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true; } |
  awk '
BEGIN {
  n = split("platform foundation wavefile audio daz2 document views app", order, " ")
  for (i = 1; i <= n; i++) rank[order[i]] = i
  split("platform foundation wavefile audio daz2 document views app cli tools resources tests bench fuzz", tops, " ")
  for (i in tops) top[tops[i]] = 1
  bad = 0
}
function layers_upto(r,    i, s) {
  s = ""
  for (i = 1; i <= r; i++) s = s " " order[i]
  return s " "
}
# The folders a file may include, as " a b c ", or "*" for anything.
function allowed(path,    p, t, sub_) {
  split(path, p, "/")
  t = p[1]; sub_ = p[2]
  if (t in rank) return layers_upto(rank[t])
  if (t == "tools") return " platform foundation tools "
  if (t == "cli") return layers_upto(rank["document"]) "cli "
  if (t == "resources") return layers_upto(n) "resources "
  if (t == "tests") {
    if (sub_ in rank) return layers_upto(rank[sub_]) "tests "
    if (sub_ == "tools") return " platform foundation tools tests "
    if (sub_ == "support") return " tests "
  }
  return "*"
}
function qt_forbidden(path,    p) {
  split(path, p, "/")
  if (p[1] == "platform") return path !~ /\.(cpp|cc)$/
  return p[1] == "foundation" || p[1] == "wavefile" || p[1] == "audio" || p[1] == "tools" || p[1] == "cli"
}
# Why the journal room keeps `path` from including `target`; "" when it does not.
function journal_wall(path, target,    public_) {
  if (path ~ /^wavefile\/journal\//) {
    if (target ~ /^wavefile\/background_saver\./) return "the journal lies below its saver"
    return ""
  }
  if (target !~ /^wavefile\/journal\//) return ""
  public_ = (target == "wavefile/journal/journal.h")
  if (path ~ /^(bench|fuzz|tests)\//) return ""
  if (path ~ /^wavefile\/background_saver\.(h|cpp)$/ || path ~ /^document\/vuruze_doc[^\/]*\.(h|cpp)$/ || path ~ /^cli\//)
    return public_ ? "" : "the saver, the document and cli/ use the journal through wavefile/journal/journal.h only"
  if (path ~ /^wavefile\//) return "the RIFF model never includes the journal; only the saver does"
  return "only the saver, the document save and open, cli/, bench/, fuzz/ and tests/ include the journal"
}
function is_core(path) {
  return path ~ /^document\//
}
# The first Qt header that file reaches through its includes, or "".
function qt_reached(file,    k, t, found) {
  if (file in qt_memo) return qt_memo[file]
  qt_memo[file] = ""  # include cycles end here
  for (k = 1; k <= ninc[file]; k++) {
    t = inc[file, k]
    found = (t ~ /^Q/) ? "<" t ">" : qt_reached(t)
    if (found != "") break
  }
  qt_memo[file] = found
  return found
}
{
  # grep -Hn: file:line:text (our paths hold no colon)
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  text = substr(rest, length(line) + 2)
  target = text
  sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/, "", target)
  sub(/[>"].*$/, "", target)

  inc[file, ++ninc[file]] = target
  incline[file, ninc[file]] = line
  if (is_core(file)) core[file] = 1

  if (target ~ /^\.\.\//) {
    printf "%s:%s: includes \"%s\": climbs out of its include root\n", file, line, target
    bad = 1; next
  }
  if (target ~ /^Q/ && is_core(file)) {
    printf "%s:%s: includes <%s>: the document runs without Qt\n", file, line, target
    bad = 1; next
  }
  if (target ~ /^Q/ && qt_forbidden(file)) {
    printf "%s:%s: includes <%s>: Qt belongs to the layers that draw\n", file, line, target
    bad = 1; next
  }
  if ((why = journal_wall(file, target)) != "") {
    printf "%s:%s: includes \"%s\": %s\n", file, line, target, why
    bad = 1; next
  }
  first = target; sub(/\/.*/, "", first)
  if (first == target || !(first in top)) next
  ok = allowed(file)
  if (ok != "*" && index(ok, " " first " ") == 0) {
    printf "%s:%s: includes \"%s\": above its layer (may include:%s)\n", file, line, target, ok
    bad = 1
  }
}
END {
  for (file in core) {
    for (k = 1; k <= ninc[file]; k++) {
      t = inc[file, k]
      if (t !~ /^Q/ && (found = qt_reached(t)) != "") {
        printf "%s:%s: includes \"%s\", which reaches %s: the document runs without Qt\n",
          file, incline[file, k], t, found
        bad = 1
      }
    }
  }
  exit bad
}
' || { echo "check-layers: includes out of place found (layers bottom-up: platform foundation wavefile audio daz2 document views app; the journal below its saver; the document without Qt)" >&2; exit 1; }
echo "check-layers: every include keeps to its layer"
