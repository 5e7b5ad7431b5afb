#!/usr/bin/env bash
# Load test of the pages on 127.0.0.1 with wrk, each for a bounded time,
# against the real server with a fresh data folder and its first account:
# the explore page for an anonymous visitor and for a signed-in user, and a
# static file. Prints requests per second and latency percentiles for each.
#
#   bench/pages-load.sh [build folder]      (default: build/release)
#   DURATION=10s CONNECTIONS=64 THREADS=4 bench/pages-load.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
duration=${DURATION:-5s}
connections=${CONNECTIONS:-32}
threads=${THREADS:-2}

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)" >&2; exit 1; }
if [ ! -x "$build/bin/vnx" ] || [ ! -x "$build/bin/vnx-admin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vnx vnx-admin >/dev/null
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
VNX_ADMIN_PASSWORD=$password "$build/bin/vnx-admin" -basepath "$root" -data-dir "$work/data" \
  -name bench -email bench@localhost -display-name "Bench User" >/dev/null 2>"$work/admin.log" ||
  { cat "$work/admin.log" >&2; exit 1; }

# A free port: the kernel's choice for a socket bound to port 0.
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
"$build/bin/vnx" -basepath "$root" -data-dir "$work/data" -host 127.0.0.1 -port "$port" 2>"$work/server.log" &
server_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 1 200); do
  curl -fs -o /dev/null "$base/about" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.05
done

# The session cookie of a signed-in user.
cookie=$(curl -fs -o /dev/null -D - --data-urlencode "inputIdentifier=bench" --data-urlencode "inputPassword=$password" \
  "$base/signin" | tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | head -1)
[ -n "$cookie" ] || { echo "signing in failed" >&2; cat "$work/server.log" >&2; exit 1; }

run() {
  local title=$1 path=$2
  shift 2
  echo "== $title: GET $base$path ($duration, $connections connections, $threads threads)"
  timeout $(( ${duration%s} + 30 )) wrk --latency -t"$threads" -c"$connections" -d"$duration" "$@" "$base$path" |
    grep -E 'Requests/sec|Transfer/sec|50%|75%|90%|99%|Non-2xx|Socket errors'
}

run "explore page, anonymous" /explore/projects
run "explore page, signed in" /explore/projects -H "Cookie: $cookie"
run "static file" /static/css/vnx.css
