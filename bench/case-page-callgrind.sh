#!/usr/bin/env bash
# Instructions per request of the program's pages, counted by callgrind: the
# steady measure beside wrk's noisy one. The project of bench/lib/pages.sh
# is made through the routes by the program run as usual; the program is
# then run again under callgrind on the same data, signed into through its
# own sign-in, and each page is asked for REQUESTS times (after a warm-up)
# over one connection, as a browser keeps it, with its session cookie:
# the case page (10 steps), the dashboard, the case list and the JSON case
# list. Prints the count per request of each, and the top functions
# (inclusive and self) of the case page.
#
#   bench/case-page-callgrind.sh [build folder]      (default: build/release)
#   REQUESTS=200 TOP=25 bench/case-page-callgrind.sh
#   KEEP=/tmp/page.callgrind bench/case-page-callgrind.sh   (keeps the case page's profile)
#   KEEP_DIR=/tmp/pages bench/case-page-callgrind.sh        (keeps all four: cg.out.1 to cg.out.4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
requests=${REQUESTS:-200}
top=${TOP:-25}
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)" >&2; exit 1; }
if [ ! -x "$build/bin/vnx" ] || [ ! -x "$build/bin/vnx-admin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vnx vnx-admin >/dev/null
fi
# shellcheck source=bench/lib/pages.sh
source "$root/bench/lib/pages.sh"

work=$(mktemp -d)
cleanup() {
  pages_stop
  rm -rf "$work"
}
trap cleanup EXIT

pages_base "$work"
pages_admin "$build" "$work"
pages_start "$build" "$work"
pages_signin
pages_project
pages_stop

# Instrumentation starts switched off and is switched on after each warm-up.
pages_start "$build" "$work" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/cg.out"
pages_signin
n=0
for page in case:"$pages_case" dashboard:"$pages_dashboard" "case list:$pages_list" "JSON case list:$pages_json"; do
  title=${page%%:*}
  url="$pages_url${page#*:}"
  for _ in $(seq 1 20); do curl -fs -o /dev/null -H "Cookie: $pages_cookie" "$url"; done
  callgrind_control -i on "$pages_pid" >/dev/null 2>&1
  args=$(for _ in $(seq 1 "$requests"); do printf -- '-o /dev/null %s ' "$url"; done)
  # shellcheck disable=SC2086
  curl -fs -H "Cookie: $pages_cookie" $args
  callgrind_control -i off "$pages_pid" >/dev/null 2>&1
  callgrind_control -d "$pages_pid" >/dev/null 2>&1
  n=$((n + 1))
  callgrind_annotate "$work/cg.out.$n" >"$work/self.$n.txt" 2>/dev/null
  total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$work/self.$n.txt")
  printf '== %-15s %d requests: %d instructions, %d per request\n' "$title" "$requests" "$total" $((total / requests))
done
[ -z "${KEEP:-}" ] || cp "$work/cg.out.1" "$KEEP"
[ -z "${KEEP_DIR:-}" ] || cp "$work"/cg.out.[1-4] "$KEEP_DIR"/
callgrind_annotate --inclusive=yes "$work/cg.out.1" >"$work/inclusive.txt" 2>/dev/null
echo "== the case page, inclusive"
sed -n '/file:function/,$p' "$work/inclusive.txt" | grep -v '^--' | sed -n "2,$((top + 1))p"
echo "== the case page, self"
sed -n '/file:function/,$p' "$work/self.1.txt" | grep -v '^--' | sed -n "2,$((top + 1))p"
