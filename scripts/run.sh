#!/usr/bin/env bash
# Builds Kalpenor (Release) and starts it. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF
cmake --build build-release -j2
if [ $# -eq 0 ]; then
    set -- --help
fi
exec build-release/bin/kalpenor-cli "$@"
