#!/usr/bin/env bash
# Builds and runs the benchmarks (by hand; they are never part of the test command).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
CMAKE_ARGS="-DCORVALENDIX_BENCH=ON" scripts/build.sh
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for b in bench/*_bench.mjs; do
  echo "== $(basename "$b" .mjs) (real page under Xvfb)"
  xvfb-run -a -s "-screen 0 1920x1080x24" scripts/with-keyring.sh node "$b"
done
