# Sourced by the benchmark scripts: makes a scratch folder $dir with the
# backend's files and starts the nginx backend on 127.0.0.1:18080. $pids
# holds what was started; everything is stopped and $dir removed when the
# script exits. Needs $here.
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap cleanup EXIT

mkdir -p "$dir/www" "$dir/logs"
head -c 1024 /dev/urandom > "$dir/www/1k"
head -c 65536 /dev/urandom > "$dir/www/64k"
head -c 1048576 /dev/urandom > "$dir/www/1m"
truncate -s 1G "$dir/www/1g"  # sparse: costs no disk
cp "$here/nginx-backend.conf" "$dir/"
chmod -R a+rX "$dir"  # nginx workers started as root run as another user
nginx -p "$dir" -c nginx-backend.conf & pids+=($!)
