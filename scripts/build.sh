#!/usr/bin/env bash
# Builds the user interface into dist/ and the native executable (which embeds dist/), and the
# test build of the interface into dist-test/ for build/corvalendix-test (with tests on).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}

npm run --silent build
npm run --silent build -- --mode test
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"${BUILD_JOBS:-$(nproc)}"
