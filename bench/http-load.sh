#!/usr/bin/env bash
# Load test of the HTTP server and router on 127.0.0.1 with wrk: a small
# static file and a tiny dynamic route, each for a bounded time. Prints
# requests per second and latency percentiles.
#
#   bench/http-load.sh [build folder]      (default: build/release)
#   DURATION=10s CONNECTIONS=64 THREADS=4 bench/http-load.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
duration=${DURATION:-5s}
connections=${CONNECTIONS:-32}
threads=${THREADS:-2}

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
if [ ! -x "$build/bench/http_load_server" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target http_load_server >/dev/null
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

head -c 2048 /dev/zero | tr '\0' 'x' >"$work/app.css"
"$build/bench/http_load_server" "$work" >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.05
done
port=$(cat "$work/port")
[ -n "$port" ] || { echo "the server did not start" >&2; exit 1; }

for path in /static/app.css /hello/world/; do
  echo "== GET http://127.0.0.1:$port$path ($duration, $connections connections, $threads threads)"
  timeout $(( ${duration%s} + 30 )) wrk --latency -t"$threads" -c"$connections" -d"$duration" \
    "http://127.0.0.1:$port$path" | grep -E 'Requests/sec|Transfer/sec|50%|75%|90%|99%|Non-2xx|Socket errors'
done

# The signed-in page of a test case with 20 steps beside a static file of
# the same size, from one server: the page should reach at least a fifth of
# the file's requests per second.
if [ ! -x "$build/bench/case_page_server" ]; then
  cmake --build "$build" --target case_page_server >/dev/null
fi
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=
mkdir -p "$work/case"
VNX_SOURCE_DIR=$root "$build/bench/case_page_server" "$work/case" >"$work/case/port" 2>"$work/case/server.log" &
server_pid=$!
for _ in $(seq 1 600); do
  [ -s "$work/case/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/case/server.log" >&2; exit 1; }
  sleep 0.05
done
port=$(cat "$work/case/port")
declare -A rps
for path in /static/case.html "/bench%20owner/Generated/testcases/Case%200000/"; do
  echo "== GET http://127.0.0.1:$port$path ($duration, $connections connections, $threads threads)"
  out=$(timeout $(( ${duration%s} + 30 )) wrk --latency -t"$threads" -c"$connections" -d"$duration" \
    "http://127.0.0.1:$port$path")
  echo "$out" | grep -E 'Requests/sec|Transfer/sec|50%|75%|90%|99%|Non-2xx|Socket errors'
  rps[$path]=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
done
page=${rps["/bench%20owner/Generated/testcases/Case%200000/"]}
file=${rps[/static/case.html]}
awk -v p="$page" -v f="$file" 'BEGIN { printf "== case page / static file of the same size: %.2f (aim: at least 0.20)\n", p / f }'
