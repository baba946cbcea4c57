# Sourced by the benchmark scripts: starts the nginx backend (port 18080),
# nginx as a proxy (18090) and the relay in front of the backend, and sets
# $relay to the relay's port, $relay_pid and $proxy_pid to the two proxies'
# serving processes and $dir to a scratch folder. Everything is
# stopped and removed when the script exits. Needs $build and $here.
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap cleanup EXIT

mkdir -p "$dir/www" "$dir/logs"
head -c 1024 /dev/urandom > "$dir/www/1k"
head -c 65536 /dev/urandom > "$dir/www/64k"
head -c 1048576 /dev/urandom > "$dir/www/1m"
truncate -s 1G "$dir/www/1g"  # sparse: costs no disk
cp "$here/nginx-backend.conf" "$here/nginx-proxy.conf" "$dir/"
chmod -R a+rX "$dir"  # nginx workers started as root run as another user
nginx -p "$dir" -c nginx-backend.conf & pids+=($!)
nginx -p "$dir" -c nginx-proxy.conf & pids+=($!)
# The relay as a user has it in window mode: every exchange kept for the
# inspector, unless CAPTURE=0.
CAPTURE=${CAPTURE:-1} BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" > "$dir/relay.port" & pids+=($!)
for _ in $(seq 50); do [ -s "$dir/relay.port" ] && break; sleep 0.1; done
relay=$(head -1 "$dir/relay.port")
relay_pid=${pids[2]}
sleep 0.5
proxy_pid=$(pgrep -P "${pids[1]}" | head -1)  # the proxy's one worker
