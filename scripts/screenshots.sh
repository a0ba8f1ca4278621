#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) from the real program: kalpenor-screenshots builds the windows,
# fills them through their controls, makes real saves in a temporary registry store and folders, and
# grabs the windows on Qt's offscreen platform; last the main window in each of its six looks (docs/look-*.png).
#
#   scripts/screenshots.sh [OUTDIR]     (default: docs/)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-docs}
scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j2 --target kalpenor-screenshots kalpenor-reg >/dev/null
QT_QPA_PLATFORM=offscreen \
    build-release/bin/kalpenor-screenshots "$out"
