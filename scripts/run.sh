#!/usr/bin/env bash
# Builds Kalpenor (Release) and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF
cmake --build build-release -j2 --target Kalpenor kalpenor-cli kalpenor-reg
exec build-release/bin/Kalpenor
