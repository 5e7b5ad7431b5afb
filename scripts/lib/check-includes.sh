#!/usr/bin/env bash
# Refuses every quoted include that is not written from src/ (or, in a
# benchmark, from bench/, in a fuzz target from fuzz/): a path that climbs out of the including file's
# folder ("../web/…") or starts at it ("./x.h") resolves against the source
# tree and walks past the staged headers by which the build keeps the layers
# apart, and a bare name found beside the file hides where it lives.
# Usage: check-includes.sh [root] [file…]; with no files, every C++ file of
# src/, bench/ and fuzz/ is checked. Exits 1 and names each offending line.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
shift || true
cd "$root"
if [ $# -eq 0 ]; then
  set -- $(find src bench fuzz \( -name '*.h' -o -name '*.cpp' \) -print | sort)
fi
# Every file an include may name, as written from src/, bench/ or fuzz/.
known=$(mktemp)
trap 'rm -f "$known"' EXIT
(cd src && find . -type f | sed 's|^\./|src |') >"$known"
(cd bench && find . -type f | sed 's|^\./|bench |') >>"$known"
(cd fuzz && find . -type f | sed 's|^\./|fuzz |') >>"$known"
awk '
  FNR == NR { have[$1 " " $2] = 1; next }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    path = $0
    sub(/^[^"]*"/, "", path)
    sub(/".*$/, "", path)
    tree = FILENAME
    sub(/\/.*$/, "", tree)
    ok = path !~ /(^|\/)\.\.?\// && (("src " path) in have || ((tree == "bench" || tree == "fuzz") && (tree " " path) in have))
    if (!ok) {
      printf "%s:%d: #include \"%s\" is not written from src/\n", FILENAME, FNR, path > "/dev/stderr"
      bad = 1
    }
  }
  END { exit bad }
' "$known" "$@"
