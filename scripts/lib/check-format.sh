#!/usr/bin/env bash
# Refuses every C++ source of src/, bench/ and fuzz/ that clang-format, run with the
# repository's .clang-format, would change. Usage: check-format.sh [root];
# exits 1 and names each file that is off. `clang-format -i FILE` mends it.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
# --dry-run --Werror names every place it would change; one line per file is
# enough to find them.
out=$(find src bench fuzz \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 -n 40 -P "$(nproc)" clang-format --style=file --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u) || true
if [ -n "$out" ]; then
  printf '%s: not formatted as .clang-format says\n' $out >&2
  exit 1
fi
