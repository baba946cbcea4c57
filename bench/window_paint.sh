#!/usr/bin/env bash
# The window's start-up: sizes of what it loads and when it paints, in a
# fresh headless chromium. See window_paint.mjs; LOADS, LANGS and CHROMIUM
# are read from the environment.
#
#   bench/window_paint.sh build                 # one build
#   bench/window_paint.sh build-before build    # two, their loads in turns
set -euo pipefail
here=$(dirname "$0")
if [ ! -d "$here/../tests/e2e/node_modules/playwright-core" ]; then
  echo "needs tests/e2e's packages: (cd tests/e2e && npm ci)" >&2
  exit 2
fi
exec node "$here/window_paint.mjs" "$@"
