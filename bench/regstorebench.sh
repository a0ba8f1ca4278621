#!/bin/bash
# Measures the registry store on a generated store the size of a real Wine prefix (100,000 keys, about
# 30 MB of hives, fixed seed): how fast hives are read, kalpenor-reg QUERY and EXPORT of one key, and what
# the window's key picker asks of the store. Prints medians in milliseconds. See bench/README.md.
#
#   bench/regstorebench.sh [--runs N] [--keys N]
#
#   --runs N   runs of each measure, the median is kept (default 5)
#   --keys N   keys of the generated store (default 100000)
#
# Environment: KALPENOR_BIN names a folder holding kalpenor-reg and kalpenor-regstorebench to measure
# instead of building them in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
keys=100000
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    *) echo "usage: bench/regstorebench.sh [--runs N] [--keys N]" >&2; exit 2 ;;
    esac
done

if [[ -z "${KALPENOR_BIN:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target kalpenor-reg kalpenor-regstorebench >/dev/null
    KALPENOR_BIN=$root/build-bench/bin
fi
reg=$KALPENOR_BIN/kalpenor-reg
bench=$KALPENOR_BIN/kalpenor-regstorebench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KALPENOR_REGISTRY=$work/store
"$bench" generate "$KALPENOR_REGISTRY" "$keys" >"$work/generate.log"
cat "$work/generate.log" | sed "s|$work/||"
# The key asked for: one CLSID entry, in the largest hive.
key=$(grep -m 1 -o '^\[Software\\\\Classes\\\\CLSID\\\\{[^]]*}\]' "$KALPENOR_REGISTRY/system.reg" |
    sed 's/^\[//; s/\]$//; s/\\\\/\\/g')

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

# time_command LABEL COMMAND...: the median wall time of COMMAND in ms.
time_command() {
    local label=$1
    shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start end
        start=$(date +%s%N)
        "$@" >"$work/out.log" 2>&1 || { echo "$label failed:" >&2; tail -n 3 "$work/out.log" >&2; exit 1; }
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '| %s | %s ms |\n' "$label" "$(printf '%s\n' "${times[@]}" | median)"
}

echo
echo "| $(basename "$KALPENOR_BIN") | |"
echo "|---|---:|"
"$bench" parse "$KALPENOR_REGISTRY" "$runs"
time_command "kalpenor-reg QUERY of one key" "$reg" QUERY "HKLM\\$key"
time_command "kalpenor-reg EXPORT of one key" "$reg" EXPORT "HKLM\\$key" "$work/export.reg" /y

# The picker's figures, each from a process of its own (a cold start), medians of each line.
for ((i = 0; i < runs; i++)); do
    "$bench" picker "$KALPENOR_REGISTRY" >>"$work/picker.log"
done
for label in "first level of the picker" "listing a key of" "expand marks of a key of" "canOpenForRead"; do
    line=$(grep -m 1 -- "$label" "$work/picker.log")
    ms=$(grep -- "$label" "$work/picker.log" | sed 's/.*| \([0-9]*\) ms |$/\1/' | median)
    echo "$line" | sed "s/| [0-9]* ms |$/| $ms ms |/"
done
