#!/bin/bash
# Measures the window: the time from the start of Kalpenor to the first paint of its main window, on Qt's
# offscreen platform and under Xvfb when xvfb-run is installed; then the cost of 100,000 log lines in the
# log window, block by block. See bench/README.md.
#
#   bench/window.sh [--runs N]
#
# Environment: KALPENOR and LOGBENCH name a Kalpenor and a kalpenor-logbench to use instead of building
# them in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=11
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/window.sh [--runs N]" >&2; exit 2 ;;
    esac
done

if [[ -z "${KALPENOR:-}" || -z "${LOGBENCH:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target Kalpenor kalpenor-reg kalpenor-logbench >/dev/null
    KALPENOR=${KALPENOR:-$root/build-bench/bin/Kalpenor}
    LOGBENCH=${LOGBENCH:-$root/build-bench/bin/kalpenor-logbench}
fi

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

# first_paint: starts Kalpenor (with a runtime folder of its own, so no running instance interferes) and
# prints the milliseconds from just before its start to the first paint of its main window.
first_paint() {
    local log=$runtime/err start ms
    start=$(date +%s%3N)
    XDG_RUNTIME_DIR=$runtime QT_LOGGING_RULES="kalpenor.startup.info=true" "$KALPENOR" 2>"$log" &
    local pid=$!
    for ((i = 0; i < 500; i++)); do
        grep -q "first paint" "$log" && break
        sleep 0.01
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    ms=$(sed -n 's/.*first paint of [^ ]* at \([0-9]*\),.*/\1/p' "$log")
    [[ -n $ms ]] || { echo "no first paint seen:" >&2; cat "$log" >&2; exit 1; }
    echo $((ms - start))
}

# measure LABEL: $runs starts after one warm-up; prints the median, the fastest and the slowest.
measure() {
    local label=$1 times=()
    first_paint >/dev/null
    for ((r = 0; r < runs; r++)); do times+=("$(first_paint)"); done
    printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" -v n="$runs" '
        { t[NR] = $1 } END { printf "%-28s median %4d ms   fastest %4d ms   slowest %4d ms   (%d starts)\n",
                               label, t[int((n + 1) / 2)], t[1], t[n], n }'
}

echo "Start of Kalpenor to the first paint of its main window:"
QT_QPA_PLATFORM=offscreen measure "offscreen platform"
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$runtime/display" 2>/dev/null &
    xvfb=$!
    for ((i = 0; i < 500; i++)); do
        [[ -s $runtime/display ]] && break
        sleep 0.01
    done
    DISPLAY=:$(cat "$runtime/display") QT_QPA_PLATFORM=xcb measure "Xvfb (no window manager)"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
else
    echo "Xvfb: not measured (apt-get install xvfb)"
fi
echo
echo "100,000 lines into the log window, as a save writes them:"
# Qt's remarks about what the offscreen platform cannot do go to /dev/null with the rest of standard error.
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$LOGBENCH" --lines 100000 --block 10000 2>/dev/null
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$LOGBENCH" --lines 100000 --block 10000 --hidden 2>/dev/null |
    tail -n 1
