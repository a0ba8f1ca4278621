#!/bin/bash
# Measures kalpenor-reg on stores with large keys: one key of many values, and many keys of many values.
# Prints the median wall time of each command in milliseconds. See bench/README.md.
#
#   bench/regbench.sh [--runs N] [--values N] [--keys N] [--key-values N]
#
#   --runs N         runs of each command, the median is kept (default 5)
#   --values N       values of the one wide key (default 10000)
#   --keys N         keys of the many-keys store (default 300)
#   --key-values N   values of each of those keys (default 1000)
#
# Environment: KALPENOR_REG names the kalpenor-reg to measure instead of building one in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
values=10000
keys=300
keyValues=1000
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --values) values=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --key-values) keyValues=$2; shift 2 ;;
    *) echo "usage: bench/regbench.sh [--runs N] [--values N] [--keys N] [--key-values N]" >&2; exit 2 ;;
    esac
done

if [[ -z "${KALPENOR_REG:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target kalpenor-reg >/dev/null
    KALPENOR_REG=$root/build-bench/bin/kalpenor-reg
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KALPENOR_REGISTRY=$work/store

# make_hive FILE KEYS VALUES: a user.reg in Wine's format with KEYS keys under Software\Bench (Software\Bench
# itself when KEYS is 1) of VALUES string values each, names in mixed case.
make_hive() {
    awk -v keys="$2" -v values="$3" 'BEGIN {
        print "WINE REGISTRY Version 2"
        print ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000"
        print ""
        print "#arch=win64"
        for (k = 0; k < keys; k++) {
            key = keys == 1 ? "Software\\\\Bench" : sprintf("Software\\\\Bench\\\\Key%05d", k)
            printf "\n[%s] 1700000000\n#time=1d9f0a0b0c0d0e0\n", key
            for (v = 0; v < values; v++)
                printf "\"Valeur%06d\"=\"donnee %d de la cle %d\"\n", v, v, k
        }
    }' >"$1"
}

# measure LABEL PREPARE COMMAND...: runs PREPARE (untimed) then COMMAND $runs times, prints the median in ms.
measure() {
    local label=$1 prepare=$2
    shift 2
    local times=()
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        local start end
        start=$(date +%s%N)
        "$@" >"$work/out.log" 2>&1 || { echo "$label failed:" >&2; tail -n 3 "$work/out.log" >&2; exit 1; }
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    printf '| %s | %s |\n' "$label" "$median"
}

make_hive "$work/wide.reg" 1 "$values"
make_hive "$work/many.reg" "$keys" "$keyValues"
fresh() { rm -rf "$KALPENOR_REGISTRY" && mkdir -p "$KALPENOR_REGISTRY" && cp "$1" "$KALPENOR_REGISTRY/user.reg"; }
wide='fresh "$work/wide.reg"'
many='fresh "$work/many.reg"'

fresh "$work/wide.reg"
"$KALPENOR_REG" EXPORT 'HKCU\Software\Bench' "$work/wide-export.reg" /y >/dev/null

echo "| kalpenor-reg, $(basename "$KALPENOR_REG") | ms |"
echo "|---|---:|"
measure "ADD to a key of $values values" "$wide" \
    "$KALPENOR_REG" ADD 'HKCU\Software\Bench' /v Nouvelle /d x /f
measure "QUERY a key of $values values" "$wide" \
    "$KALPENOR_REG" QUERY 'HKCU\Software\Bench'
measure "EXPORT a key of $values values" "$wide" \
    "$KALPENOR_REG" EXPORT 'HKCU\Software\Bench' "$work/export.reg" /y
measure "IMPORT a key of $values values" "$wide" \
    "$KALPENOR_REG" IMPORT "$work/wide-export.reg"
measure "ADD to a store of $keys keys of $keyValues values" "$many" \
    "$KALPENOR_REG" ADD 'HKCU\Software\Bench\Key00000' /v Nouvelle /d x /f
measure "QUERY one key of $keys keys of $keyValues values" "$many" \
    "$KALPENOR_REG" QUERY 'HKCU\Software\Bench\Key00150'
