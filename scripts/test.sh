#!/usr/bin/env bash
# Sets everything up, runs the static checks (typecheck, lint, layer check, format check),
# builds, and runs every suite: backend (CTest, then again under the sanitizers), user interface
# (Vitest) and end to end (the real executable under Xvfb). Ends with one "N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh || exit 1

passed=0
failed=0
add() { passed=$((passed + ${1:-0})); failed=$((failed + ${2:-1})); }
# One pass or one failure for a command, by its exit status.
check() { if "$@"; then add 1 0; else add 0 1; fi; }

echo "== static checks (typecheck, lint, layers, format)"
check npm run --silent typecheck
check npm run --silent lint
check npm run --silent check:layers
# C and C++ files changed since the style was pinned must be formatted.
check scripts/check-format.sh

echo "== native include layers"
check sh -c 'node --test --test-reporter=dot scripts/check-backend-layers.test.mjs && node scripts/check-backend-layers.mjs'

scripts/build.sh || { add 0 1; echo "$passed passed, $failed failed"; exit 1; }

OUT=build/test-results
mkdir -p "$OUT"

# Counts a CTest log's "N tests failed out of M" line; no such line is one failure.
add_ctest() {
  local summary f t
  summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$1" | tail -n1)
  if [ -n "$summary" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
    add $((t - f)) "$f"
  else
    add 0 1
  fi
}

echo "== backend (ctest)"
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee "$OUT/ctest.txt"
add_ctest "$OUT/ctest.txt"

# The same suites built with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan
# (CMakePresets.json): the curl multi loop and GLib reference counting are what they watch.
echo "== backend under AddressSanitizer + UndefinedBehaviorSanitizer (ctest)"
if cmake --preset asan-ubsan >/dev/null && cmake --build --preset asan-ubsan -j"$(nproc)"; then
  scripts/with-keyring.sh ctest --preset asan-ubsan -j"$(nproc)" 2>&1 | tee "$OUT/ctest-asan.txt"
  add_ctest "$OUT/ctest-asan.txt"
else
  add 0 1
fi

echo "== user interface (vitest)"
npx vitest run --reporter=default --reporter=json --outputFile="$OUT/vitest.json"
if [ -f "$OUT/vitest.json" ]; then
  read -r p f < <(node -e 'const r=JSON.parse(require("fs").readFileSync(process.argv[1],"utf8"));console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrorTestSuites||0))' "$OUT/vitest.json")
  add "${p:-0}" "${f:-1}"
else
  add 0 1
fi

echo "== end to end (real executable under Xvfb)"
if [ -d e2e ] && ls e2e/*.test.mjs >/dev/null 2>&1; then
  scripts/e2e.sh "$OUT/e2e.tap"
  if [ -f "$OUT/e2e.tap" ]; then
    p=$(grep -E '^# pass ' "$OUT/e2e.tap" | tail -n1 | awk '{print $3}')
    f=$(grep -E '^# fail ' "$OUT/e2e.tap" | tail -n1 | awk '{print $3}')
    add "${p:-0}" "${f:-1}"
  else
    add 0 1
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
