# Sourced by the benchmark scripts: starts the nginx backend (port 18080),
# nginx as a proxy (18090) and the relay in front of the backend, and sets
# $relay to the relay's port and $dir to a scratch folder. Everything is
# stopped and removed when the script exits. Needs $build and $here.
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap cleanup EXIT

mkdir -p "$dir/www" "$dir/logs"
head -c 1024 /dev/urandom > "$dir/www/1k"
head -c 65536 /dev/urandom > "$dir/www/64k"
cp "$here/nginx-backend.conf" "$here/nginx-proxy.conf" "$dir/"
chmod -R a+rX "$dir"  # nginx workers started as root run as another user
nginx -p "$dir" -c nginx-backend.conf & pids+=($!)
nginx -p "$dir" -c nginx-proxy.conf & pids+=($!)
BACKEND=http://127.0.0.1:18080 "$build/bench/relay_standalone" > "$dir/relay.port" & pids+=($!)
for _ in $(seq 50); do [ -s "$dir/relay.port" ] && break; sleep 0.1; done
relay=$(head -1 "$dir/relay.port")
sleep 0.5
