#!/usr/bin/env bash
# Builds Kalpenor with its tests and runs every test, then builds the Debian package and checks it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=${KALPENOR_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALPENOR_BUILD_TESTS=ON
cmake --build "$build" -j2
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600)

deb=$(scripts/package.sh)
scripts/check-package.sh "$deb"
