#!/usr/bin/env bash
# Runs every fuzz target of a tree configured with -DVNX_FUZZ=ON for a
# bounded time each, several at once, from its seed corpus in
# fuzz/corpus/<name>/. What a run adds to the corpus stays in the tree
# (<tree>/fuzz-work/<name>/), never in the repository; an input that breaks
# a target is kept as <tree>/fuzz-work/crash-<name>-… and fails the run.
# Usage: fuzz/run.sh <tree> [seconds per target (20)] [targets at once (nproc)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$1" && pwd)
seconds=${2:-20}
jobs=${3:-$(nproc)}
work="$tree/fuzz-work"
mkdir -p "$work"
rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if symbolizer=$(command -v llvm-symbolizer); then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi

run() {
  local name=$1
  mkdir -p "$work/$name"
  # An input over 64 KiB brings no new paths through these parsers, only
  # slower runs; one that takes 10 s is a hang, and 2 GB a leak or a
  # blow-up: each of them fails the run as a crash does.
  if "$tree/bin/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/crash-$name-" "$work/$name" "$root/fuzz/corpus/$name" \
    >"$work/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$name.log" | tail -1)"
  else
    echo "fuzz_$name FAILED:" >&2
    tail -n 60 "$work/$name.log" >&2
    return 1
  fi
}
export -f run
export tree root work seconds

targets=$(cd "$tree/bin" && ls fuzz_* | sed 's/^fuzz_//')
[ -n "$targets" ] || { echo "no fuzz targets in $tree/bin" >&2; exit 1; }
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run {}'
