#!/usr/bin/env bash
# The whole path a visitor takes: wrk → real frps → real frpc → relay → site,
# against the same path with frpc pointed straight at the site, at 1 KiB,
# 64 KiB and 1 MiB, with the relay's capture off and on. Runs are
# interleaved (direct, relay without capture, relay with capture, and nginx
# with one worker in the relay's place as the anchor) and each ratio is the
# median over the pairs; the CPU time each process spent per request shows
# where the time goes. frps requires TLS and frpc uses it, as a
# panel's server does.
# frps keeps 5 idle connections per site, so with more visitor connections
# than that some requests come to frpc, and so to the relay, on a new
# connection (about one in eight with 32, none with 4); CONNECTIONS (32
# unless set) shows both sides of that.
# Usage: [CONNECTIONS=n] bench/frp_path.sh <build dir> [pairs] [frp dir]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-5}
connections=${CONNECTIONS:-32}
here=$(cd "$(dirname "$0")" && pwd)
frp=${3:-$here/../build-frp/v0.70.1}
# shellcheck source=backend.sh
source "$here/backend.sh"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
bind_port=$(free_port)
vhost_port=$(free_port)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench.test -keyout "$dir/frps.key" -out "$dir/frps.crt" 2>/dev/null
cat >"$dir/frps.toml" <<EOF
bindAddr = "127.0.0.1"
bindPort = $bind_port
vhostHTTPPort = $vhost_port
subDomainHost = "bench.test"
auth.token = "bench"
transport.tls.force = true
transport.tls.certFile = "$dir/frps.crt"
transport.tls.keyFile = "$dir/frps.key"
log.level = "warn"
EOF
"$frp/frps" -c "$dir/frps.toml" >"$dir/frps.log" 2>&1 & pids+=($!)
frps_pid=$!

start_relay() {  # capture on or off; prints the relay's port, sets relay_pid
  CAPTURE=$1 BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" >"$dir/relay$1.port" & pids+=($!)
  eval "relay$1_pid=$!"
  for _ in $(seq 50); do [ -s "$dir/relay$1.port" ] && break; sleep 0.1; done
}
start_relay 0
start_relay 1
cp "$here/nginx-proxy.conf" "$dir/"
nginx -p "$dir" -c nginx-proxy.conf & pids+=($!)
nginx_master=$!
cat >"$dir/frpc.toml" <<EOF
serverAddr = "127.0.0.1"
serverPort = $bind_port
auth.token = "bench"
transport.tls.enable = true
log.level = "warn"
[[proxies]]
name = "direct"
type = "http"
localPort = 18080
subdomain = "direct"
[[proxies]]
name = "relay0"
type = "http"
localPort = $(head -1 "$dir/relay0.port")
subdomain = "relay0"
[[proxies]]
name = "relay1"
type = "http"
localPort = $(head -1 "$dir/relay1.port")
subdomain = "relay1"
[[proxies]]
name = "nginx"
type = "http"
localPort = 18090
subdomain = "nginx"
EOF
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$bind_port") 2>/dev/null && break
  sleep 0.1
done
"$frp/frpc" -c "$dir/frpc.toml" >"$dir/frpc.log" 2>&1 & pids+=($!)
frpc_pid=$!
for name in direct relay0 relay1 nginx; do
  for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' -H "Host: $name.bench.test" "http://127.0.0.1:$vhost_port/1k")" = 200 ] && break
    sleep 0.1
  done
done
site_worker=$(pgrep -P "$(cat "$dir/backend.pid")" | head -1)
nginx_worker=$(pgrep -P "$nginx_master" | head -1)

ticks() { [ -n "${1:-}" ] && awk '{print $14 + $15}' "/proc/$1/stat" || echo 0; }
# Prints requests per second, p99 in ms, then µs of CPU per request of frps,
# frpc, the relay and the site. Args: host file relay_pid
measure() {
  local procs=("$frps_pid" "$frpc_pid" "$3" "$site_worker") before=() after=() p
  for p in "${procs[@]}"; do before+=("$(ticks "$p")"); done
  wrk -t2 -c"$connections" -d5s --latency -H "Host: $1.bench.test" "http://127.0.0.1:$vhost_port/$2" >"$dir/wrk.out"
  for p in "${procs[@]}"; do after+=("$(ticks "$p")"); done
  awk -v hz="$(getconf CLK_TCK)" -v c="$((after[0] - before[0])) $((after[1] - before[1])) $((after[2] - before[2])) $((after[3] - before[3]))" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
    $1 == "99%" { p99 = ms($2) } /requests in/ { n = $1 } /Requests\/sec/ { rps = $2 }
    END { split(c, t, " "); printf "%s %s", rps, p99; for (i = 1; i <= 4; i++) printf " %.1f", t[i] / hz * 1e6 / n; print "" }' "$dir/wrk.out"
}
row() { printf '%-4s %-8s %8.0f req/s  p99 %7.2f ms   CPU µs/request: frps %6.1f  frpc %6.1f  relay %6s  site %6.1f\n' "$@"; }
median() { sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }

for file in 1k 64k 1m; do
  measure direct "$file" "" >/dev/null  # warm-up
  : >"$dir/pairs"
  for _ in $(seq "$pairs"); do
    read -r dr dp d1 d2 d3 d4 < <(measure direct "$file" "")
    read -r ar ap a1 a2 a3 a4 < <(measure relay0 "$file" "$relay0_pid")
    read -r cr cp c1 c2 c3 c4 < <(measure relay1 "$file" "$relay1_pid")
    read -r nr np n1 n2 n3 n4 < <(measure nginx "$file" "$nginx_worker")
    row "$file" direct "$dr" "$dp" "$d1" "$d2" - "$d4"
    row "$file" relay "$ar" "$ap" "$a1" "$a2" "$a3" "$a4"
    row "$file" capture "$cr" "$cp" "$c1" "$c2" "$c3" "$c4"
    row "$file" nginx "$nr" "$np" "$n1" "$n2" "$n3" "$n4"
    echo "$ar $dr $ap $dp $cr $cp $nr $np" >>"$dir/pairs"
  done
  printf '%s, median over %d pairs: relay/direct requests %.3f p99 %.3f; with capture requests %.3f p99 %.3f; nginx/direct requests %.3f p99 %.3f\n' \
    "$file" "$pairs" \
    "$(awk '{print $1 / $2}' "$dir/pairs" | median)" "$(awk '{print $3 / $4}' "$dir/pairs" | median)" \
    "$(awk '{print $5 / $2}' "$dir/pairs" | median)" "$(awk '{print $6 / $4}' "$dir/pairs" | median)" \
    "$(awk '{print $7 / $2}' "$dir/pairs" | median)" "$(awk '{print $8 / $4}' "$dir/pairs" | median)"
done
