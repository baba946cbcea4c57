#!/usr/bin/env bash
# Runs a command in a mount namespace of its own whose /etc/hosts also sends
# the stand-in world's tunnel server names to 127.0.0.1, so that a real frpc
# started under it finds the world's frps; nothing outside sees the change.
#   with_tunnel_hosts.sh COMMAND [ARGS…]
set -euo pipefail
names="tunnel.test edge.tunnel.test"
hosts=$(mktemp)
{ cat /etc/hosts; echo "127.0.0.1 $names"; } >"$hosts"
chmod 644 "$hosts"
# The bind keeps the file; its name can go at once.
inner='mount --bind "$1" /etc/hosts && rm -f "$1" && shift && exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --mount --propagation private sh -c "$inner" sh "$hosts" "$@"
fi
# Others mount as root, then run the command as themselves again.
exec sudo --preserve-env unshare --mount --propagation private sh -c "$inner" sh "$hosts" \
  setpriv --reuid "$(id -u)" --regid "$(id -g)" --init-groups "$@"
