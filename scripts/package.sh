#!/usr/bin/env bash
# Builds the Debian package from a Release tree without tests (build-release/ by default) and prints
# the path of kalpenor_<version>_<arch>.deb on standard output (the build's messages go to standard
# error). Install it with: sudo apt install ./build-release/kalpenor_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh >&2
build=${KALPENOR_PACKAGE_BUILD:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >&2
cmake --build "$build" -j2 >&2
# Only the package of this version: an older one left in the folder must not be taken for it.
rm -f "$build"/kalpenor_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/kalpenor_*.deb)
echo "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
