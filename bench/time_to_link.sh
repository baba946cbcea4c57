#!/usr/bin/env bash
# Time from `do-devovu PORT` to its link against the stand-in world, with the
# panel API answering from 0, 50 and 100 ms away (or the latencies given),
# split into steps. See README.md.
#
#   bench/time_to_link.sh build [latency-ms ...]
#   RUNS=9 bench/time_to_link.sh build 0 100          # runs per row (default 5)
#   PROGRAMS="before=/tmp/old/do-devovu after=build/do-devovu" bench/time_to_link.sh build
#                                                     # programs taking turns in one world
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench/time_to_link.sh BUILD_DIR [latency-ms ...]}
shift
cmake --build "$build" -j2 --target do-devovu standin_world standin_frpc >/dev/null
exec python3 "$here/time_to_link.py" "$build" "$@"
