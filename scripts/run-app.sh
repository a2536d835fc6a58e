#!/usr/bin/env bash
# Sets everything up, builds, and starts the application (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[run] no display found: starting under Xvfb (the window is invisible; use a real display to see it)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/corvalendix "$@"
fi
exec ./build/corvalendix "$@"
