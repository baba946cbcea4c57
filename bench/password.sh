#!/usr/bin/env bash
# The relay with a password against the same relay without one, in turns
# (wrk sends the right password on every request, as a browser does after
# the first), at 1 KiB unless told: 1k, 64k or 1m. Prints each pair and the
# medians of the ratios (with over without); the password's hash is checked
# once per credential, so they should stay near 1.
# Usage: bench/password.sh <build dir> [pairs] [file]
set -euo pipefail
build=${1:?build directory}
pairs=${2:-5}
file=${3:-1k}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=backend.sh
source "$here/backend.sh"

start() {  # password or empty; prints the relay's port, the pid in $dir/pid.$2
  PASSWORD=$1 CAPTURE=${CAPTURE:-1} BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" >"$dir/port.$2" &
  pids+=($!)
  echo $! >"$dir/pid.$2"
  for _ in $(seq 50); do [ -s "$dir/port.$2" ] && break; sleep 0.1; done
}
start "" open
start "bench secret" guarded
auth="Authorization: Basic $(printf 'any:bench secret' | base64)"
# shellcheck source=wrk_figures.sh
source "$here/wrk_figures.sh"
open=$(head -1 "$dir/port.open") guarded=$(head -1 "$dir/port.guarded")
measure "$guarded" "$(cat "$dir/pid.guarded")" 2s "$auth" >/dev/null
for _ in $(seq "$pairs"); do
  read -r o op oc < <(measure "$open" "$(cat "$dir/pid.open")" 5s)
  read -r g gp gc < <(measure "$guarded" "$(cat "$dir/pid.guarded")" 5s "$auth")
  awk -v o="$o" -v op="$op" -v oc="$oc" -v g="$g" -v gp="$gp" -v gc="$gc" 'BEGIN {
    printf "open %8.0f req/s p99 %7.2f ms cpu %6.1f us   password %8.0f req/s p99 %7.2f ms cpu %6.1f us   ratios %.3f %.3f %.3f\n",
      o, op, oc, g, gp, gc, g / o, gp / op, gc / oc }'
done | tee "$dir/ratios"
medians "$pairs"
