#!/bin/sh
# Runs the frame benchmarks side by side with their references, in one go:
#   1. /frame throughput (no If-None-Match, keep-alive, 64 connections) of vistrel's HTTP layer
#      and of nginx serving the same file with as many workers, both measured by wrk, with each
#      server's CPU time per request;
#   2. frames_bench wake, fanout and idle (each prints its own reference and ratio).
# Usage: bench/frames_run.sh [build-dir]
#   (env: THREADS, default 4; DURATION of each wrk run, default 10s; ROUNDS of /frame, default 3)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
threads=${THREADS:-4}
duration=${DURATION:-10s}
rounds=${ROUNDS:-3}
bench=$build/bin/frames_bench

# Set-up: wrk and nginx are the references, installed here and not by the project's setup.
if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y wrk nginx
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$bench" ] || cmake --build "$build" --target frames_bench

work=$(mktemp -d)
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The reference device frame when the shared fixtures are there, else one drawn by devsim.
frame=$here/../../shared/fixtures/device-frame-1179x2556.jpg
if [ ! -f "$frame" ]; then
  frame=$work/frame.jpg
  HOME=$work "$build/bin/devsim" create --udid BENCH >/dev/null
  HOME=$work "$build/bin/devsim-tools/simctl" io BENCH screenshot --type=jpeg "$frame" >/dev/null
fi
cp "$frame" "$work/frame.jpg"
chmod 0755 "$work"

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
p_nginx=$(port)
p_vistrel=$(port)

cat >"$work/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000000;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server {
    listen 127.0.0.1:$p_nginx;
    location = /frame { default_type image/jpeg; alias $work/frame.jpg; }
  }
}
CONF
"$nginx" -c "$work/nginx.conf" -p "$work"
"$bench" serve "$work/frame.jpg" "$threads" "$p_vistrel" &
server=$!
sleep 1

# CPU clock ticks (user + system) of the given processes so far.
ticks() { for p in "$@"; do awk '{print $14 + $15}' "/proc/$p/stat"; done | awk '{t += $1} END {print t}'; }
# One wrk run against port $1 while the processes $2... serve it: requests per second, and the
# servers' CPU microseconds per request (which wrk's own limit does not cap).
measure() {
  port=$1; shift
  t0=$(ticks "$@")
  wrk -t4 -c64 -d"$duration" "http://127.0.0.1:$port/frame" >"$work/wrk.out"
  t1=$(ticks "$@")
  awk -v ticks=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" '
    /requests in/ {n = $1} /Requests\/sec/ {r = $2}
    END {printf "%s %.1f\n", r, ticks / hz * 1e6 / n}' "$work/wrk.out"
}
nginx_workers=$(pgrep -P "$(cat "$work/nginx.pid")" | tr '\n' ' ')
# Alternating runs, so that a slower spell of a shared machine falls on both servers alike.
echo "== /frame throughput, $(wc -c <"$work/frame.jpg") bytes, $threads threads/workers each, wrk -t4 -c64 -d$duration, $rounds alternating runs"
ratios=
for i in $(seq "$rounds"); do
  set -- $(measure "$p_nginx" $nginx_workers); r_nginx=$1; c_nginx=$2
  set -- $(measure "$p_vistrel" "$server"); r_vistrel=$1; c_vistrel=$2
  ratio=$(echo "$r_vistrel $r_nginx" | awk '{printf "%.2f", $1/$2}')
  ratios="$ratios $ratio"
  echo "requests/s: vistrel $r_vistrel, nginx $r_nginx, ratio $ratio;" \
    "server CPU per request: vistrel $c_vistrel us, nginx $c_nginx us, ratio $(echo "$c_vistrel $c_nginx" | awk '{printf "%.2f", $1/$2}')"
done
echo "ratio median: $(echo $ratios | tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')"
kill "$server"; server=

echo "== long-poll wake-up";  "$bench" wake "$work/frame.jpg" 100 30
echo "== /stream fan-out";    "$bench" fanout "$work/frame.jpg" 50 60 10
echo "== idle screen";        "$bench" idle "$work/frame.jpg" 100 6
