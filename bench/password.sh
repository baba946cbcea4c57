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
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {  # port pid seconds [header]: requests/s, p99 ms, CPU µs per request
  local before after
  before=$(ticks "$2")
  wrk -t2 -c64 -d"$3" --latency ${4:+-H "$4"} "http://127.0.0.1:$1/$file" >"$dir/wrk.out"
  after=$(ticks "$2")
  awk -v cpu="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
    $1 == "99%" { p99 = ms($2) } /requests in/ { n = $1 } /Requests\/sec/ { rps = $2 }
    /Non-2xx/ { print "some answers were refusals" > "/dev/stderr" } END { print rps, p99, cpu / hz * 1e6 / n }' "$dir/wrk.out"
}
open=$(head -1 "$dir/port.open") guarded=$(head -1 "$dir/port.guarded")
measure "$guarded" "$(cat "$dir/pid.guarded")" 2s "$auth" >/dev/null
for _ in $(seq "$pairs"); do
  read -r o op oc < <(measure "$open" "$(cat "$dir/pid.open")" 5s)
  read -r g gp gc < <(measure "$guarded" "$(cat "$dir/pid.guarded")" 5s "$auth")
  awk -v o="$o" -v op="$op" -v oc="$oc" -v g="$g" -v gp="$gp" -v gc="$gc" 'BEGIN {
    printf "open %8.0f req/s p99 %7.2f ms cpu %6.1f us   password %8.0f req/s p99 %7.2f ms cpu %6.1f us   ratios %.3f %.3f %.3f\n",
      o, op, oc, g, gp, gc, g / o, gp / op, gc / oc }'
done | tee "$dir/ratios"
median() { sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
printf '%s, median over %d pairs: requests ratio %.3f, p99 ratio %.3f, CPU per request ratio %.3f\n' "$file" "$pairs" \
  "$(awk '{print $(NF - 2)}' "$dir/ratios" | median)" "$(awk '{print $(NF - 1)}' "$dir/ratios" | median)" \
  "$(awk '{print $NF}' "$dir/ratios" | median)"
