#!/usr/bin/env bash
# Refuses every include of a store header above the store that is not one
# of the headers the store offers its callers: the interfaces
# (store/*_store.h), the database, the errors the stores answer with, the
# uploads and the demonstration data, and in tests the test fixtures. The
# concrete stores (store/*_sql.h) are for the wiring that builds them alone:
# the route table's store values, the test fixture, the programs and the
# tests. Everything else of store/ (rows, tables, helpers on a caller's
# handle) is the store's own, and a caller that includes it would write past
# the store's rules.
# Usage: check-store-includes.sh [root] [file…]; with no files, every C++
# file of src/web and src/cmd is checked. Exits 1 and names each offending
# line.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
shift || true
cd "$root"
if [ $# -eq 0 ]; then
  set -- $(find src/web src/cmd \( -name '*.h' -o -name '*.cpp' \) -print | sort)
fi
awk '
  /^[ \t]*#[ \t]*include[ \t]*"store\// {
    path = $0
    sub(/^[^"]*"/, "", path)
    sub(/".*$/, "", path)
    file = FILENAME
    test = file ~ /_test\.cpp$/ || file ~ /\/testing\//
    wiring = test || file ~ /^src\/cmd\// || file == "src/web/routing/stores.h" || file == "src/web/routing/routing.cpp"
    ok = path ~ /^store\/[a-z_]+_store\.h$/ ||
         path ~ /^store\/(database|gone_error|conflict_error)\.h$/ ||
         path ~ /^store\/(storeuploads|dummydata)\/[a-z_]+\.h$/ ||
         (test && path == "store/store_test_support.h") ||
         (wiring && path ~ /^store\/[a-z_]+_sql\.h$/)
    if (!ok) {
      printf "%s:%d: #include \"%s\" is not a header the store offers %s\n", FILENAME, FNR, path,
             (path ~ /_sql\.h$/ ? "outside the wiring" : "above it") > "/dev/stderr"
      bad = 1
    }
  }
  END { exit bad }
' "$@"
