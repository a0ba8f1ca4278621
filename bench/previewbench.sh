#!/bin/bash
# Measures the preview of a restore on a save of 20,000 small files in 200 folders (the files there, to be
# overwritten): the plan and its window, offscreen. Prints medians in milliseconds. See bench/README.md.
#
#   bench/previewbench.sh [--runs N] [--files N]
#
# Environment: KALPENOR_BIN names a folder holding kalpenor-cli and kalpenor-previewbench to measure
# instead of building them in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
files=20000
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    *) echo "usage: bench/previewbench.sh [--runs N] [--files N]" >&2; exit 2 ;;
    esac
done

if [[ -z "${KALPENOR_BIN:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target kalpenor-cli kalpenor-previewbench >/dev/null
    KALPENOR_BIN=$root/build-bench/bin
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KALPENOR_REGISTRY=$work/registry
for ((i = 0; i < files; i++)); do
    d=$work/data/d$((i % 200))
    [[ -d $d ]] || mkdir -p "$d"
    echo "file $i" >"$d/f$i.txt"
done
"$KALPENOR_BIN/kalpenor-cli" save --dest "$work/saves" --name Bench --level 1 --dir "$work/data" >/dev/null
descriptor=$("$KALPENOR_BIN/kalpenor-cli" list "$work/saves" | cut -f4)
QT_QPA_PLATFORM=offscreen "$KALPENOR_BIN/kalpenor-previewbench" "$work/saves" "$descriptor" "$runs"
