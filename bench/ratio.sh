#!/usr/bin/env bash
# Alternates short wrk runs against the relay and nginx (1 KiB bodies unless
# told: 1k, 64k or 1m) and prints each pair's figures and the medians of
# their ratios: on two shared cores single runs move by 10 % or more, a
# median of pairs much less. A requests ratio above 1 and a p99 ratio below
# 1 favour the relay. The CPU time each proxy spent per request is the
# steadiest figure when the machine is busy with other work.
# Usage: bench/ratio.sh <build dir> [pairs] [file: 1k, 64k or 1m]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-10}
file=${3:-1k}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=servers.sh
source "$here/servers.sh"

# CPU time (user and system) of a process so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Prints requests per second, the p99 latency in milliseconds and the
# process's CPU microseconds per request. Args: port pid seconds
measure() {
  local before after
  before=$(ticks "$2")
  wrk -t2 -c64 -d"$3" --latency "http://127.0.0.1:$1/$file" > "$dir/wrk.out"
  after=$(ticks "$2")
  awk -v cpu="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
    $1 == "99%" { p99 = ms($2) } /requests in/ { n = $1 } /Requests\/sec/ { rps = $2 }
    END { print rps, p99, cpu / hz * 1e6 / n }' "$dir/wrk.out"
}
measure "$relay" "$relay_pid" 2s > /dev/null
measure 18090 "$proxy_pid" 2s > /dev/null
for _ in $(seq "$pairs"); do
  read -r r rp rc < <(measure "$relay" "$relay_pid" 5s)
  read -r n np nc < <(measure 18090 "$proxy_pid" 5s)
  awk -v r="$r" -v rp="$rp" -v rc="$rc" -v n="$n" -v np="$np" -v nc="$nc" 'BEGIN {
    printf "relay %8.0f req/s p99 %7.2f ms cpu %6.1f us   nginx %8.0f req/s p99 %7.2f ms cpu %6.1f us   ratios %.3f %.3f %.3f\n",
      r, rp, rc, n, np, nc, r / n, rp / np, rc / nc }'
done | tee "$dir/ratios"
median() { sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
printf '%s, median over %d pairs: requests ratio %.3f, p99 ratio %.3f, CPU per request ratio %.3f\n' "$file" "$pairs" \
  "$(awk '{print $(NF - 2)}' "$dir/ratios" | median)" "$(awk '{print $(NF - 1)}' "$dir/ratios" | median)" \
  "$(awk '{print $NF}' "$dir/ratios" | median)"
