#!/usr/bin/env bash
# The server beside nginx on 127.0.0.1, loaded with wrk: a static file of
# 10 KB from both, and the saved bytes of each page measured — the case page
# (10 steps), the dashboard, the case list and the JSON case list of the
# project of bench/lib/pages.sh — as files from nginx beside the same pages
# rendered by the server for the signed-in administrator "bench". At each
# count N of threads the server, nginx with N workers and wrk with N
# threads all run confined to the same N CPUs (taskset), so that no answer
# waits for an idle CPU to wake; the two are measured in adjacent pairs,
# the order alternating, ROUNDS times (3), and the median of each is taken.
# Prints the requests per second of each and the ratio vnx / nginx.
#
#   bench/compare-nginx.sh [build folder]      (default: build/release)
#   DURATION=5s THREADS="1 2 4 8" ROUNDS=3 CONNECTIONS_PER_THREAD=8 bench/compare-nginx.sh
#
# nginx is only a yardstick here: the script installs nginx-light when it is
# missing; the server never needs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
duration=${DURATION:-5s}
thread_counts=${THREADS:-1 2 4 8}
rounds=${ROUNDS:-3}
per_thread=${CONNECTIONS_PER_THREAD:-8}

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed (apt-get install util-linux)" >&2; exit 1; }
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
# shellcheck source=bench/lib/pages.sh
source "$root/bench/lib/pages.sh"

work=$(mktemp -d)
nginx_pid=
stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  nginx_pid=
}
cleanup() {
  pages_stop
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

# The server's base folder with the 10 KB file added to the static files.
pages_base "$work"
mkdir -p "$work/www"
head -c 10240 /dev/urandom | base64 -w 76 | head -c 10240 >"$work/www/file10k.css"
cp "$work/www/file10k.css" "$work/base/static/file10k.css"
pages_admin "$build" "$work"
pages_start "$build" "$work"
pages_signin
pages_project

# Each page's bytes as the server answers them, saved for nginx.
names=(case dashboard list json)
paths=("$pages_case" "$pages_dashboard" "$pages_list" "$pages_json")
titles=("case page" "dashboard" "case list" "JSON case list")
for i in "${!names[@]}"; do
  curl -fs -H "Cookie: $pages_cookie" -o "$work/www/${names[$i]}.html" "$pages_url${paths[$i]}" ||
    { echo "the ${titles[$i]} failed" >&2; exit 1; }
done
grep -q "Case 00" "$work/www/case.html" || { echo "the case page does not show the case" >&2; exit 1; }
pages_stop

# The first N CPUs that this script may run on.
cpus_of() {
  python3 -c 'import os, sys; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$1"
}

start_nginx() {
  local cpus=$1 workers=$2
  nginx_port=$(pages_free_port)
  mkdir -p "$work/nginx/logs"
  # nginx's workers run as an unprivileged user: they must be able to read the files.
  chmod 755 "$work"
  chmod -R a+rX "$work/www"
  cat >"$work/nginx/nginx.conf" <<CONF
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
CONF
  taskset -c "$cpus" "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/start.log" &
  nginx_pid=$!
  for _ in $(seq 1 200); do
    curl -fs -o /dev/null "http://127.0.0.1:$nginx_port/file10k.css" && return 0
    kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/nginx/logs/start.log" >&2; return 1; }
    sleep 0.05
  done
  return 1
}

# The requests per second of one run of wrk on the CPUs.
load() {
  local cpus=$1 threads=$2 url=$3
  shift 3
  local out
  out=$(timeout $((${duration%s} + 30)) taskset -c "$cpus" wrk -t"$threads" -c$((threads * per_thread)) \
    -d"$duration" "$@" "$url")
  if echo "$out" | grep -qE 'Non-2xx|Socket errors'; then
    echo "$out" | grep -E 'Non-2xx|Socket errors' >&2
  fi
  echo "$out" | awk '/Requests\/sec/ {print $2}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "== $(for i in "${!names[@]}"; do printf '%s %s bytes; ' "${titles[$i]}" "$(wc -c <"$work/www/${names[$i]}.html")"; done)static file 10240 bytes"
echo "== wrk for $duration, $per_thread connections a thread; the median of $rounds rounds"
for n in $thread_counts; do
  cpus=$(cpus_of "$n")
  pages_start "$build" "$work" taskset -c "$cpus"
  pages_signin
  start_nginx "$cpus" "$n"
  echo "== $n threads, CPUs $cpus"
  for i in -1 "${!names[@]}"; do
    if [ "$i" = -1 ]; then
      title="static file" vnx_url="$pages_url/static/file10k.css" nginx_url="http://127.0.0.1:$nginx_port/file10k.css"
      cookie=()
    else
      title=${titles[$i]} vnx_url="$pages_url${paths[$i]}" nginx_url="http://127.0.0.1:$nginx_port/${names[$i]}.html"
      cookie=(-H "Cookie: $pages_cookie")
    fi
    vnx_runs=() nginx_runs=()
    for r in $(seq 1 "$rounds"); do
      if [ $((r % 2)) = 1 ]; then
        vnx_runs+=("$(load "$cpus" "$n" "$vnx_url" "${cookie[@]}")")
        nginx_runs+=("$(load "$cpus" "$n" "$nginx_url")")
      else
        nginx_runs+=("$(load "$cpus" "$n" "$nginx_url")")
        vnx_runs+=("$(load "$cpus" "$n" "$vnx_url" "${cookie[@]}")")
      fi
    done
    v=$(median "${vnx_runs[@]}") g=$(median "${nginx_runs[@]}")
    aim=0.2
    [ "$i" = -1 ] && aim=1.0
    [ "$i" = 0 ] && aim=0.3
    awk -v t="$title" -v v="$v" -v g="$g" -v a="$aim" \
      'BEGIN { printf "%-16s vnx %10.0f req/s  nginx %10.0f req/s  vnx / nginx %.3f (aim: at least %s)\n", t, v, g, v / g, a }'
  done
  echo "   vnx threads: $(ls /proc/"$pages_pid"/task | wc -l), resident memory: $(awk '/VmRSS/ {print $2, $3}' /proc/"$pages_pid"/status)"
  pages_stop
  stop_nginx
done
