#!/usr/bin/env bash
# Protocol saves through the real program: 32 parallel clients post the
# execution wizard's last page for 10 s; prints saves per second and checks
# that every acknowledged save is stored once with its own number.
#
#   bench/protocol-saves.sh [build folder]      (default: build/release)
#   SECONDS_TO_RUN=10 CLIENTS=32 bench/protocol-saves.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_protocol_saves vnx >/dev/null
exec "$build/bench/bench_protocol_saves" "${SECONDS_TO_RUN:-10}" "${CLIENTS:-32}"
