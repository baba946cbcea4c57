#!/usr/bin/env bash
# Alternates short wrk runs against the relay and nginx (1 KiB bodies unless
# told) and prints each pair's ratio and their median: on two shared cores
# single runs move by 10 % or more, a median of pairs much less.
# Usage: bench/ratio.sh <build dir> [pairs] [file: 1k or 64k]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-10}
file=${3:-1k}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=servers.sh
source "$here/servers.sh"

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
