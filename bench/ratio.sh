#!/usr/bin/env bash
# Alternates short wrk runs against the relay and nginx (1 KiB body) and
# prints each pair's ratio and their median: on two shared cores single runs
# move by 10 % or more, a median of pairs much less.
# Usage: bench/ratio.sh <build dir> [pairs] [file: 1k or 64k]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-10}
file=${3:-1k}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap cleanup EXIT

mkdir -p "$dir/www" "$dir/logs"
head -c 1024 /dev/urandom > "$dir/www/1k"
head -c 65536 /dev/urandom > "$dir/www/64k"
cp "$here/nginx-backend.conf" "$here/nginx-proxy.conf" "$dir/"
chmod -R a+rX "$dir"
nginx -p "$dir" -c nginx-backend.conf & pids+=($!)
nginx -p "$dir" -c nginx-proxy.conf & pids+=($!)
BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" > "$dir/relay.port" & pids+=($!)
for _ in $(seq 50); do [ -s "$dir/relay.port" ] && break; sleep 0.1; done
relay=$(head -1 "$dir/relay.port")

rps() { wrk -t2 -c64 -d"$2" "http://127.0.0.1:$1/$file" | awk '/Requests\/sec/ {print $2}'; }
rps "$relay" 2s > /dev/null
rps 18090 2s > /dev/null
for _ in $(seq "$pairs"); do
  r=$(rps "$relay" 5s)
  n=$(rps 18090 5s)
  awk -v r="$r" -v n="$n" 'BEGIN {printf "relay %8.0f req/s   nginx %8.0f req/s   ratio %.3f\n", r, n, r / n}'
done | tee "$dir/ratios"
awk '{print $NF}' "$dir/ratios" | sort -n |
  awk '{a[NR] = $1} END {printf "median ratio %.3f over %d pairs\n", (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2, NR}'
