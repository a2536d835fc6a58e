#!/usr/bin/env bash
# Runs the end-to-end suite against build/corvalendix under a private Xvfb display.
# Usage: scripts/e2e.sh <tap-output-file>; exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ]; then
  echo "usage: $0 <tap-output-file>" >&2
  exit 2
fi
tap=$1
mkdir -p "$(dirname "$tap")"
# The app's own output goes beside the TAP file, for reading after a failure.
export E2E_OUTPUT_DIR
E2E_OUTPUT_DIR="$(cd "$(dirname "$tap")" && pwd)/e2e-output"

# Any display the caller has is not used: the suite always gets its own, and a private
# Secret Service for the credential commands.
exec env -u DISPLAY -u WAYLAND_DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" \
  e2e/*.test.mjs
