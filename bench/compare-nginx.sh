#!/usr/bin/env bash
# The server beside nginx on 127.0.0.1, loaded with wrk: a static file of
# 10 KB from both, the saved bytes of a signed-in test case page (20 steps)
# as a file from nginx, and the same page rendered by the server for its
# signed-in owner. Prints the requests per second of each and two ratios:
# the server's static file against nginx's, and the server's page against
# nginx serving the page's bytes.
#
#   bench/compare-nginx.sh [build folder]      (default: build/release)
#   DURATION=10s CONNECTIONS=64 THREADS=4 NGINX_WORKERS=8 bench/compare-nginx.sh
#
# nginx is only a yardstick here: the script installs nginx-light when it is
# missing; the server never needs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
threads=${THREADS:-4}
workers=${NGINX_WORKERS:-8}

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)" >&2; exit 1; }
nginx=$(command -v nginx || true)
[ -n "$nginx" ] || [ ! -x /usr/sbin/nginx ] || nginx=/usr/sbin/nginx
if [ -z "$nginx" ]; then
  echo "== installing nginx-light" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y nginx-light >/dev/null ||
    { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y nginx-light >/dev/null; }
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  # The package starts a system-wide nginx on port 80; it is not the one measured.
  if command -v systemctl >/dev/null; then systemctl disable --now nginx >/dev/null 2>&1 || true; fi
fi
if [ ! -x "$build/bin/vnx" ] || [ ! -x "$build/bin/vnx-admin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vnx vnx-admin >/dev/null
fi

work=$(mktemp -d)
vnx_pid=
nginx_pid=
cleanup() {
  for pid in $vnx_pid $nginx_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# The server's base folder: a copy of the repository's resources with the
# 10 KB file added to the static files.
mkdir -p "$work/base" "$work/www"
cp -r "$root/templates" "$root/migrations" "$root/static" "$work/base/"
head -c 10240 /dev/urandom | base64 -w 76 | head -c 10240 >"$work/www/file10k.css"
cp "$work/www/file10k.css" "$work/base/static/file10k.css"

password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
VNX_ADMIN_PASSWORD=$password "$build/bin/vnx-admin" -basepath "$work/base" -data-dir "$work/data" \
  -name bench -email bench@localhost -display-name "Bench User" >/dev/null 2>"$work/admin.log" ||
  { cat "$work/admin.log" >&2; exit 1; }

vnx_port=$(free_port)
"$build/bin/vnx" -basepath "$work/base" -data-dir "$work/data" -host 127.0.0.1 -port "$vnx_port" \
  2>"$work/vnx.log" &
vnx_pid=$!
vnx="http://127.0.0.1:$vnx_port"
for _ in $(seq 1 200); do
  curl -fs -o /dev/null "$vnx/about" && break
  kill -0 "$vnx_pid" 2>/dev/null || { cat "$work/vnx.log" >&2; exit 1; }
  sleep 0.05
done

cookie=$(curl -fs -o /dev/null -D - --data-urlencode "inputIdentifier=bench" --data-urlencode "inputPassword=$password" \
  "$vnx/signin" | tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | head -1)
[ -n "$cookie" ] || { echo "signing in failed" >&2; cat "$work/vnx.log" >&2; exit 1; }

# A project and a case with 20 steps, through their own routes.
curl -fs -o /dev/null -H "Cookie: $cookie" --data-urlencode "inputProjectName=Bench" \
  --data-urlencode "inputProjectDesc=Pages under load" --data-urlencode "optionsProjectVisibility=public" \
  "$vnx/projects/save" || { echo "creating the project failed" >&2; exit 1; }
steps=$(for i in $(seq 1 20); do
  printf '{"ID":%d,"actual":"Open the **dialog** number %d and fill in every field of it","expected":"The dialog %d closes and the list shows the _new_ entry with its values"}' "$i" "$i" "$i"
  if [ "$i" -lt 20 ]; then printf ","; fi
done)
case_json=$(printf '{"inputTestCaseName":"Twenty steps","inputTestCaseDescription":"A case with **twenty** steps, each with Markdown in its texts.","inputTestCasePreconditions":[],"inputTestCaseSUTVersions":{},"inputHours":0,"inputMinutes":30,"inputSteps":[%s],"inputLabels":[]}' "$steps")
curl -fs -o /dev/null -H "Cookie: $cookie" -H "Content-Type: application/json" --data-binary "$case_json" \
  "$vnx/bench/Bench/testcases/save" || { echo "creating the case failed" >&2; exit 1; }
page_path="/bench/Bench/testcases/Twenty%20steps/"
curl -fs -H "Cookie: $cookie" -o "$work/www/case.html" "$vnx$page_path" ||
  { echo "the case page failed" >&2; cat "$work/vnx.log" >&2; exit 1; }
grep -q "Twenty steps" "$work/www/case.html" || { echo "the case page does not show the case" >&2; exit 1; }

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
# nginx's workers run as an unprivileged user: they must be able to read the files.
chmod 755 "$work"
chmod -R a+rX "$work/www"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
EOF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/start.log" &
nginx_pid=$!
for _ in $(seq 1 200); do
  curl -fs -o /dev/null "http://127.0.0.1:$nginx_port/file10k.css" && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/nginx/logs/start.log" >&2; exit 1; }
  sleep 0.05
done

echo "== case page: $(wc -c <"$work/www/case.html") bytes; static file: $(wc -c <"$work/www/file10k.css") bytes"
echo "== wrk -t$threads -c$connections -d$duration; nginx with $workers workers"
load() {
  local title=$1 url=$2
  shift 2
  local out
  out=$(timeout $(( ${duration%s} + 30 )) wrk --latency -t"$threads" -c"$connections" -d"$duration" "$@" "$url")
  local rps errors
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  errors=$(echo "$out" | grep -E 'Non-2xx|Socket errors' | tr '\n' ' ' || true)
  printf '%-34s %12s req/s  p50 %-9s p99 %-9s %s\n' "$title" "$rps" \
    "$(echo "$out" | awk '$1=="50%" {print $2}')" "$(echo "$out" | awk '$1=="99%" {print $2}')" "$errors" >&2
  echo "$rps"
}
nginx_file=$(load "nginx, static file of 10 KB" "http://127.0.0.1:$nginx_port/file10k.css")
vnx_file=$(load "vnx, static file of 10 KB" "$vnx/static/file10k.css")
nginx_page=$(load "nginx, the case page's bytes" "http://127.0.0.1:$nginx_port/case.html")
vnx_page=$(load "vnx, signed-in case page" "$vnx$page_path" -H "Cookie: $cookie")

awk -v v="$vnx_file" -v n="$nginx_file" 'BEGIN { printf "== static file, vnx / nginx: %.3f (aim: at least 0.7)\n", v / n }'
awk -v v="$vnx_page" -v n="$nginx_page" 'BEGIN { printf "== case page, vnx / nginx: %.3f (aim: at least 0.2)\n", v / n }'
echo "== vnx resident memory after the runs: $(awk '/VmRSS/ {print $2, $3}' /proc/$vnx_pid/status)"
