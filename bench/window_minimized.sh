#!/usr/bin/env bash
# How far apart the window's state polls come while its app window is
# minimized. The program ends its window mode 20 s after the last
# GET /api/state, and a browser throttles the timers of a hidden page, so the
# largest gap is the figure that matters. A real chromium app window under
# Xvfb and openbox, minimized for MINUTES (default 7), every poll timed on
# the wire; prints the gaps while shown, minimized and restored, a histogram,
# and whether the program stayed up.
#
#   bench/window_minimized.sh build [minutes]
#
# Needs Debian's xvfb, openbox, xdotool, x11-utils and tcpdump (run as root,
# or with tcpdump allowed to capture on lo), and chromium (CHROMIUM names
# another). Of the build folder only do-devovu is used.
set -euo pipefail
build=${1:?usage: bench/window_minimized.sh BUILD_DIR [minutes]}
minutes=${2:-7}
program=$(cd "$build" && pwd)/do-devovu
browser=${CHROMIUM:-/usr/bin/chromium}
for tool in Xvfb openbox xdotool xprop tcpdump python3 "$browser"; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no $program" >&2; exit 2; }

tmp=$(mktemp -d /tmp/window-minimized.XXXXXX)
pids=()
cleanup() {
  # Newest first: the browser before the program, the display last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -- "-${pids[i]}" 2>/dev/null || kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
# until_ SECONDS WHAT COMMAND...: runs COMMAND every 0.2 s until it succeeds.
until_() {
  local limit=$(($(date +%s) + $1)) what=$2
  shift 2
  until "$@"; do
    if [ "$(date +%s)" -ge "$limit" ]; then echo "no $what" >&2; exit 1; fi
    sleep 0.2
  done
}

# Each process leads a group of its own, so that cleanup also ends the
# browser's helpers.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
until_ 10 "X display" test -s "$tmp/display"
export DISPLAY=:$(cat "$tmp/display")
setsid openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
until_ 10 "window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# The program's data, home and browser profile all in $tmp; its HTTPS calls
# go to a loopback port where nothing listens, as in the window's tests.
mkdir -p "$tmp/home" "$tmp/user" "$tmp/profile"
echo '{"accepted":true,"lang":"en"}' >"$tmp/home/settings.json"
dead=http://127.0.0.1:9
env -u NO_PROXY -u no_proxy -u ALL_PROXY -u all_proxy \
  LV_TUNNEL_HOME="$tmp/home" LV_TUNNEL_NO_WINDOW=1 HOME="$tmp/user" \
  XDG_CONFIG_HOME="$tmp/user/.config" XDG_DATA_HOME="$tmp/user/.local/share" XDG_CACHE_HOME="$tmp/user/.cache" \
  HTTPS_PROXY=$dead https_proxy=$dead HTTP_PROXY=$dead http_proxy=$dead \
  setsid "$program" >"$tmp/app.out" 2>"$tmp/app.err" &
app=$!
pids+=("$app")
until_ 20 "window link" grep -q 'http://127.0.0.1:' "$tmp/app.out"
link=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?c=[0-9a-f]*' "$tmp/app.out")
port=${link#http://127.0.0.1:}
port=${port%%/*}

# Requests only (packets to the port that carry data), with their times.
setsid tcpdump -i lo -n -l -tt -A \
  "tcp dst port $port and (((ip[2:2] - ((ip[0]&0xf)<<2)) - ((tcp[12]&0xf0)>>2)) != 0)" \
  >"$tmp/wire" 2>"$tmp/tcpdump.log" &
pids+=($!)
until_ 10 "capture on lo" grep -q 'listening on' "$tmp/tcpdump.log"
polls() { awk '/^[0-9]+\.[0-9]+ IP /{t=$1} /GET \/api\/state /{print t}' "$tmp/wire"; }

# The flags the program gives its window, plus a profile of its own; no
# flag that changes how a hidden page is throttled.
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
HOME="$tmp/user" XDG_CONFIG_HOME="$tmp/user/.config" XDG_CACHE_HOME="$tmp/user/.cache" \
  setsid "$browser" --app="$link" --window-size=460,760 --new-window --class=window-minimized-bench \
  --user-data-dir="$tmp/profile" --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync "${sandbox[@]}" >"$tmp/browser.log" 2>&1 &
pids+=($!)
until_ 30 "app window" sh -c 'xdotool search --onlyvisible --class window-minimized-bench >/dev/null 2>&1'
win=$(xdotool search --onlyvisible --class window-minimized-bench 2>/dev/null | tail -1)
until_ 20 "polls" sh -c "[ \$(awk '/GET \\/api\\/state /' '$tmp/wire' | wc -l) -ge 5 ]"
sleep 20

state() { xprop -id "$win" WM_STATE | awk '/window state:/{print $3}'; }
echo "window $win on $DISPLAY, program on port $port: shown for 20 s, minimized for $minutes min"
minimized_at=$(now)
xdotool windowminimize "$win"
until_ 5 "minimized window" sh -c "[ \"\$(xprop -id $win WM_STATE | awk '/window state:/{print \$3}')\" = Iconic ]"
echo "state after minimize: $(state)"

ended=
end=$(($(date +%s) + minutes * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  if ! kill -0 "$app" 2>/dev/null; then ended=$(now); break; fi
  sleep 1
done
restored_at=$(now)
if [ -z "$ended" ]; then
  [ "$(state)" = Iconic ] || echo "warning: the window was no longer minimized at the end" >&2
  xdotool windowactivate "$win" 2>/dev/null || xdotool windowmap "$win"
  until_ 5 "restored window" sh -c "[ \"\$(xprop -id $win WM_STATE | awk '/window state:/{print \$3}')\" = Normal ]"
  echo "state after restore: $(state)"
  for _ in $(seq 30); do
    if ! kill -0 "$app" 2>/dev/null; then ended=$(now); break; fi
    sleep 1
  done
fi
sleep 0.5

polls >"$tmp/polls"
python3 - "$tmp/polls" "$minimized_at" "$restored_at" "${ended:-}" <<'EOF'
import sys
minimized, restored = float(sys.argv[2]), float(sys.argv[3])
ended = float(sys.argv[4]) if sys.argv[4] else None
times = [float(line) for line in open(sys.argv[1]) if line.strip()]
phases = {'shown': [], 'minimized': [], 'restored': []}
for a, b in zip(times, times[1:]):
    # A gap belongs to the phase its later poll falls in, so the wait that
    # spans the minimize counts as minimized.
    phase = 'shown' if b < minimized else 'minimized' if b < restored else 'restored'
    phases[phase].append(b - a)
if times and times[-1] < restored:
    # No poll since: that silence is a gap too, up to the restore.
    phases['minimized'].append(restored - times[-1])
edges = [1.5, 2.5, 5, 10, 15, 20]
labels = ['< 1.5 s', '1.5-2.5 s', '2.5-5 s', '5-10 s', '10-15 s', '15-20 s', '>= 20 s']
def pct(sorted_gaps, p):
    return sorted_gaps[min(len(sorted_gaps) - 1, int(p * len(sorted_gaps)))]
print(f'{len(times)} polls')
print(f'{"phase":<10} {"gaps":>5} {"median":>7} {"p90":>7} {"p99":>7} {"largest":>8}')
for name, gaps in phases.items():
    if not gaps:
        print(f'{name:<10} {0:>5}')
        continue
    s = sorted(gaps)
    print(f'{name:<10} {len(s):>5} {pct(s, .5):>6.2f}s {pct(s, .9):>6.2f}s {pct(s, .99):>6.2f}s {s[-1]:>7.2f}s')
gaps = phases['minimized']
print('\ngaps while minimized:')
for i, label in enumerate(labels):
    lo = edges[i - 1] if i else 0
    hi = edges[i] if i < len(edges) else float('inf')
    n = sum(lo <= g < hi for g in gaps)
    print(f'  {label:<10} {n:>5} {"#" * min(n, 60)}')
if gaps:
    print(f'largest gap while minimized: {max(gaps):.2f} s')
    late = [b - minimized for a, b in zip(times, times[1:]) if minimized <= b < restored and b - a > 5]
    if late:
        print(f'first gap over 5 s came {late[0]:.0f} s after the minimize')
if ended is None:
    print('the program stayed up while minimized and after the restore')
else:
    print(f'the program ENDED {ended - minimized:.0f} s after the minimize')
EOF
[ -z "$ended" ]
