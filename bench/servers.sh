# Sourced by the benchmark scripts: starts the nginx backend (port 18080),
# nginx as a proxy (18090) and the relay in front of the backend, and sets
# $relay to the relay's port, $relay_pid and $proxy_pid to the two proxies'
# serving processes and $dir to a scratch folder. Everything is
# stopped and removed when the script exits. Needs $build and $here.
# shellcheck source=backend.sh
source "$here/backend.sh"
cp "$here/nginx-proxy.conf" "$dir/"
nginx -p "$dir" -c nginx-proxy.conf & pids+=($!)
# The relay as a user has it in window mode: every exchange kept for the
# inspector, unless CAPTURE=0.
CAPTURE=${CAPTURE:-1} BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" > "$dir/relay.port" & pids+=($!)
for _ in $(seq 50); do [ -s "$dir/relay.port" ] && break; sleep 0.1; done
relay=$(head -1 "$dir/relay.port")
relay_pid=${pids[2]}
sleep 0.5
proxy_pid=$(pgrep -P "${pids[1]}" | head -1)  # the proxy's one worker
