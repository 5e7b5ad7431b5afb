#!/usr/bin/env bash
# What clients can make the real program hold: visitors that send most of a
# large body and wait, and downloads (exports, protocol PDFs) that their
# clients stop reading while others save protocols. Prints the server's
# memory and the WAL's size.
#
#   bench/held.sh [build folder]      (default: build/release)
#   VISITORS=200 DOWNLOADS=40 bench/held.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_held vnx >/dev/null
exec "$build/bench/bench_held" "${VISITORS:-200}" "${DOWNLOADS:-40}"
