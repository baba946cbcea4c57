#!/usr/bin/env bash
# The relay rewriting the site's addresses against the same relay without
# a link (nothing to rewrite), in turns: a 64 KiB page naming the site 100
# times, then 64 KiB of bytes, which neither rewrites. Prints each pair and
# the medians of the ratios (rewriting over not): requests per second,
# p99, CPU per request.
# Usage: bench/rewrite.sh <build dir> [pairs]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=backend.sh
source "$here/backend.sh"
# shellcheck source=wrk_figures.sh
source "$here/wrk_figures.sh"

python3 - "$dir/www/page.html" <<'PY'
import sys
link = '<a href="http://127.0.0.1:18080/wp-content/x.css">x</a></p>\n'
block = '<p>' + 'words ' * 120
block = block[: 655 - len(link)] + link
page = (block * 100).ljust(65536, ' ')
open(sys.argv[1], 'w').write(page)
PY

start_relay() {
  CAPTURE=0 LINK="$1" BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" > "$dir/$2.port" & pids+=($!)
  for _ in $(seq 50); do [ -s "$dir/$2.port" ] && break; sleep 0.1; done
}
start_relay https://abc.tunnel.test on
on_pid=${pids[-1]}
start_relay "" off
off_pid=${pids[-1]}
on=$(head -1 "$dir/on.port")
off=$(head -1 "$dir/off.port")
sleep 0.5

for file in page.html 64k; do
  export file
  measure "$on" "$on_pid" 2s > /dev/null
  measure "$off" "$off_pid" 2s > /dev/null
  : > "$dir/ratios"
  for _ in $(seq "$pairs"); do
    read -r r rp rc < <(measure "$on" "$on_pid" 5s)
    read -r n np nc < <(measure "$off" "$off_pid" 5s)
    awk -v r="$r" -v rp="$rp" -v rc="$rc" -v n="$n" -v np="$np" -v nc="$nc" 'BEGIN {
      printf "rewriting %8.0f req/s p99 %7.2f ms cpu %6.1f us   not %8.0f req/s p99 %7.2f ms cpu %6.1f us   ratios %.3f %.3f %.3f\n",
        r, rp, rc, n, np, nc, r / n, rp / np, rc / nc }'
  done | tee "$dir/ratios"
  medians "$pairs"
done
