#!/usr/bin/env bash
# Instructions per request of the signed-in case page (20 steps), counted by
# callgrind in bench/case_page_server: the steady measure beside wrk's noisy
# one. Warms the server up, counts REQUESTS requests, and prints the count
# per request and the top functions (inclusive) of that part.
#
#   bench/case-page-callgrind.sh [build folder]      (default: build/release)
#   REQUESTS=200 TOP=25 bench/case-page-callgrind.sh
#   KEEP=/tmp/page.callgrind bench/case-page-callgrind.sh   (keeps the profile)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
requests=${REQUESTS:-200}
top=${TOP:-25}
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)" >&2; exit 1; }
if [ ! -x "$build/bench/case_page_server" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target case_page_server >/dev/null
fi

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Instrumentation starts switched off and is switched on after the warm-up.
(cd "$work" && exec valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/cg.out" \
  "$build/bench/case_page_server" "$work" >"$work/port" 2>"$work/server.log") &
pid=$!
for _ in $(seq 1 1200); do
  [ -s "$work/port" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
port=$(cat "$work/port")
url="http://127.0.0.1:$port/bench%20owner/Generated/testcases/Case%200000/"
for _ in $(seq 1 20); do curl -fs -o /dev/null "$url"; done
callgrind_control -i on "$pid" >/dev/null 2>&1
# One connection for all of them, as a browser would keep it.
args=$(for _ in $(seq 1 "$requests"); do printf -- '-o /dev/null %s ' "$url"; done)
# shellcheck disable=SC2086
curl -fs $args
callgrind_control -i off "$pid" >/dev/null 2>&1
callgrind_control -d "$pid" >/dev/null 2>&1
[ -z "${KEEP:-}" ] || cp "$work/cg.out.1" "$KEEP"
callgrind_annotate "$work"/cg.out.1 >"$work/self.txt" 2>/dev/null
callgrind_annotate --inclusive=yes "$work"/cg.out.1 >"$work/inclusive.txt" 2>/dev/null
total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$work/self.txt")
echo "== $requests requests: $total instructions, $((total / requests)) per request"
echo "== inclusive"
sed -n '/file:function/,$p' "$work/inclusive.txt" | grep -v '^--' | sed -n "2,$((top + 1))p"
echo "== self"
sed -n '/file:function/,$p' "$work/self.txt" | grep -v '^--' | sed -n "2,$((top + 1))p"
