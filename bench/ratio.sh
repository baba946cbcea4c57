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

# shellcheck source=wrk_figures.sh
source "$here/wrk_figures.sh"

measure "$relay" "$relay_pid" 2s > /dev/null
measure 18090 "$proxy_pid" 2s > /dev/null
for _ in $(seq "$pairs"); do
  read -r r rp rc < <(measure "$relay" "$relay_pid" 5s)
  read -r n np nc < <(measure 18090 "$proxy_pid" 5s)
  awk -v r="$r" -v rp="$rp" -v rc="$rc" -v n="$n" -v np="$np" -v nc="$nc" 'BEGIN {
    printf "relay %8.0f req/s p99 %7.2f ms cpu %6.1f us   nginx %8.0f req/s p99 %7.2f ms cpu %6.1f us   ratios %.3f %.3f %.3f\n",
      r, rp, rc, n, np, nc, r / n, rp / np, rc / nc }'
done | tee "$dir/ratios"
medians "$pairs"
