#!/usr/bin/env bash
# Alternates short wrk runs against the relay and nginx (1 KiB bodies unless
# told) and prints each pair's figures and the medians of their ratios: on
# two shared cores single runs move by 10 % or more, a median of pairs much
# less. A requests ratio above 1 and a p99 ratio below 1 favour the relay.
# Usage: bench/ratio.sh <build dir> [pairs] [file: 1k or 64k]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-10}
file=${3:-1k}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=servers.sh
source "$here/servers.sh"

# Prints requests per second and the p99 latency in milliseconds.
measure() {
  wrk -t2 -c64 -d"$2" --latency "http://127.0.0.1:$1/$file" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
    $1 == "99%" { p99 = ms($2) } /Requests\/sec/ { rps = $2 } END { print rps, p99 }'
}
measure "$relay" 2s > /dev/null
measure 18090 2s > /dev/null
for _ in $(seq "$pairs"); do
  read -r r rp < <(measure "$relay" 5s)
  read -r n np < <(measure 18090 5s)
  awk -v r="$r" -v rp="$rp" -v n="$n" -v np="$np" 'BEGIN {
    printf "relay %8.0f req/s p99 %6.2f ms   nginx %8.0f req/s p99 %6.2f ms   ratios %.3f %.3f\n", r, rp, n, np, r / n, rp / np }'
done | tee "$dir/ratios"
median() { sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
printf 'median over %d pairs: requests ratio %.3f, p99 ratio %.3f\n' "$pairs" \
  "$(awk '{print $(NF - 1)}' "$dir/ratios" | median)" "$(awk '{print $NF}' "$dir/ratios" | median)"
