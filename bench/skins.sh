#!/bin/bash
# Measures skin changes over the real main window and log window: every look of the options tab's list
# applied after every other, on Qt's offscreen platform and under Xvfb when xvfb-run is installed. The goal
# is under 150 ms a change. See bench/README.md.
#
#   bench/skins.sh [--runs N]
#
# Environment: SKINBENCH names a kalpenor-skinbench to use instead of building it in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/skins.sh [--runs N]" >&2; exit 2 ;;
    esac
done

if [[ -z "${SKINBENCH:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target kalpenor-skinbench >/dev/null
    SKINBENCH=$root/build-bench/bin/kalpenor-skinbench
fi

status=0
echo "offscreen:"
QT_QPA_PLATFORM=offscreen "$SKINBENCH" "$runs" --limit 150 || status=1
if command -v xvfb-run >/dev/null; then
    echo "Xvfb:"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$SKINBENCH" "$runs" --limit 150 || status=1
fi
exit $status
