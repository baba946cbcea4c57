#!/usr/bin/env bash
# Counts the relay's own instructions per exchange under callgrind: the one
# figure that doesn't move with whatever else the machine is doing. Counting
# starts after a warm-up and ends before the relay stops; the exchanges are
# those the relay logged meanwhile. Kernel time (the system calls) is not in
# it: compare builds with it, and the relay with nginx with ratio.sh.
# Usage: bench/instructions.sh <build dir> [file: 1k, 64k or 1m]
# CAPTURE=0 counts terminal mode, without the inspector's capture.
set -euo pipefail
build=${1:?build directory}
file=${2:-1k}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=backend.sh
source "$here/backend.sh"

CAPTURE=${CAPTURE:-1} BACKEND=http://127.0.0.1:18080 valgrind --tool=callgrind --instr-atstart=no \
  --callgrind-out-file="$dir/out" "$build/bench/relay_standalone" > "$dir/port" 2> "$dir/valgrind.log" & relay=$!
pids+=($relay)
for _ in $(seq 300); do [ -s "$dir/port" ] && break; sleep 0.1; done
port=$(head -1 "$dir/port")
wrk -t1 -c8 -d2s "http://127.0.0.1:$port/$file" > /dev/null
callgrind_control -i on "$relay" > /dev/null 2>&1
wrk -t1 -c8 -d5s "http://127.0.0.1:$port/$file" > /dev/null
callgrind_control -i off "$relay" > /dev/null 2>&1
kill -TERM "$relay"
wait "$relay" 2> /dev/null || true

callgrind_annotate --tree=caller --inclusive=yes "$dir/out" > "$dir/annotated" 2> /dev/null
total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$dir/annotated")
# Every exchange ends in the request log, once.
exchanges=$(grep '< .*LogExchanges::ended' "$dir/annotated" | head -1 | grep -o '([0-9,]*x)' | tr -d '(),x')
awk -v t="$total" -v n="$exchanges" -v f="$file" -v c="${CAPTURE:-1}" 'BEGIN {
  printf "%s, capture %s: %d exchanges, %.0f instructions each\n", f, c == "1" ? "on" : "off", n, t / n }'
