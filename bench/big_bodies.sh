#!/usr/bin/env bash
# Passes 1 GiB each way through the relay and through nginx (one at a
# time) and prints each transfer's rate and the proxy's resident memory
# before it and at its peak: memory stays flat when the peak is close to
# the start.
# Usage: bench/big_bodies.sh <build dir>
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=servers.sh
source "$here/servers.sh"
truncate -s 1G "$dir/upload.bin"
# Read both files once first, so that whoever goes first doesn't pay for
# filling the page cache.
cat "$dir/upload.bin" "$dir/www/1g" > /dev/null

rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

# Runs a command while sampling the process's memory. Args: pid what cmd...
watched() {
  local pid=$1 what=$2 start peak=0 seconds
  shift 2
  start=$(rss "$pid")
  "$@" > "$dir/curl.out" & local job=$!
  while kill -0 "$job" 2>/dev/null; do
    local now
    now=$(rss "$pid")
    ((now > peak)) && peak=$now
    sleep 0.05
  done
  wait "$job"
  seconds=$(cat "$dir/curl.out")
  awk -v w="$what" -v s="$seconds" -v a="$start" -v p="$peak" 'BEGIN {
    printf "%-24s %6.2f s  %7.0f MiB/s   resident %6.1f MiB before, %6.1f MiB at most\n", w, s, 1024 / s, a / 1024, p / 1024 }'
}

for side in relay nginx; do
  if [ "$side" = relay ]; then port=$relay pid=$relay_pid; else port=18090 pid=$proxy_pid; fi
  watched "$pid" "$side download 1 GiB" curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/1g"
  watched "$pid" "$side upload 1 GiB" curl -s -o /dev/null -w '%{time_total}' -H 'Expect:' -T "$dir/upload.bin" "http://127.0.0.1:$port/upload"
done
