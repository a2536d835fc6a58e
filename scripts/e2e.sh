#!/usr/bin/env bash
# Runs the end-to-end suite against build/corvalendix (and build/corvalendix-test) under a
# private Xvfb display, with one fake provider server for the whole run.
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
mkdir -p "$E2E_OUTPUT_DIR"

# The fake provider server writes its origin once it listens; it is ended by its pid.
origin_file=$(mktemp)
node e2e/fakes/providers.mjs "$origin_file" >"$E2E_OUTPUT_DIR/fake-providers.log" 2>&1 &
fake_pid=$!
end_fake() {
  kill "$fake_pid" 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
  rm -f "$origin_file"
}
trap end_fake EXIT
for _ in $(seq 200); do
  [ -s "$origin_file" ] && break
  if ! kill -0 "$fake_pid" 2>/dev/null; then
    echo "the fake provider server did not start; see $E2E_OUTPUT_DIR/fake-providers.log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$origin_file" ] || { echo "the fake provider server did not report its origin" >&2; exit 1; }
export CORVALENDIX_FAKE_ORIGIN
CORVALENDIX_FAKE_ORIGIN=$(cat "$origin_file")

# Any display the caller has is not used: the suite always gets its own, and a private
# Secret Service for the credential commands.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" \
  e2e/*.test.mjs || status=$?
exit "$status"
