#!/usr/bin/env bash
# Runs the relay and nginx side by side in front of one nginx backend and
# prints wrk's figures for 1 KiB and 64 KiB bodies.
# Usage: bench/compare.sh <build dir> [seconds]
set -euo pipefail
build=${1:?build directory}
secs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=servers.sh
source "$here/servers.sh"

run() {  # name port file
  local out
  out=$(wrk -t2 -c64 -d"${secs}s" --latency "http://127.0.0.1:$2/$3")
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-6s %-4s %12s req/s   p99 %s\n' "$1" "$3" "$rps" "$p99"
}
for file in 1k 64k; do
  wrk -t2 -c64 -d2s "http://127.0.0.1:$relay/$file" > /dev/null
  wrk -t2 -c64 -d2s "http://127.0.0.1:18090/$file" > /dev/null
  run relay "$relay" "$file"
  run nginx 18090 "$file"
  run relay "$relay" "$file"
  run nginx 18090 "$file"
done
