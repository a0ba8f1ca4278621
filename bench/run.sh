#!/bin/bash
# Measures the zip component against Info-ZIP on the benchmark corpus, side by side in one run:
# wall time, CPU time (user + system), peak memory and archive size, with ratios. See bench/README.md.
#
#   bench/run.sh [--runs N] [--big] [--verify] [--reuse]
#
#   --runs N   runs of each command, the median by wall time is kept (default 3)
#   --big      also archives and extracts a 5 GiB file, to show that memory stays bounded
#   --verify   only the verify rows (one save of the corpus made first), runs of each command alternating
#   --reuse    only the second-save rows: a save after an earlier one, of the unchanged corpus and after
#              1 % of its files changed, against the first save
#
# Environment: ZIPBENCH, KALPENOR_CLI and CATALOGBENCH name a kalpenor-zipbench, kalpenor-cli and
# kalpenor-catalogbench to use instead of building them in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
big=0
verify_only=0
reuse_only=0
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --big) big=1; shift ;;
    --verify) verify_only=1; shift ;;
    --reuse) reuse_only=1; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--big] [--verify] [--reuse]" >&2; exit 2 ;;
    esac
done

for tool in zip unzip python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install $tool)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing: /usr/bin/time (apt-get install time)" >&2; exit 1; }

if [[ -z "${ZIPBENCH:-}" || -z "${KALPENOR_CLI:-}" || -z "${CATALOGBENCH:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target kalpenor-zipbench kalpenor-cli kalpenor-reg \
        kalpenor-catalogbench >/dev/null
    ZIPBENCH=${ZIPBENCH:-$root/build-bench/bin/kalpenor-zipbench}
    KALPENOR_CLI=${KALPENOR_CLI:-$root/build-bench/bin/kalpenor-cli}
    CATALOGBENCH=${CATALOGBENCH:-$root/build-bench/bin/kalpenor-catalogbench}
fi

if ((big)); then "$here/make-corpus.sh" --big; else "$here/make-corpus.sh"; fi
tree="$here/corpus/tree"
out="$here/out"
rm -rf "$out"
mkdir -p "$out"
tar cf /dev/null -C "$tree" . # the corpus in the page cache, for every contender alike

# measure LABEL PREPARE COMMAND...: runs PREPARE (untimed) then COMMAND, $runs times; prints the median run
# by wall time as "wall user+sys peak_kib" into $out/LABEL.time.
measure() {
    local label=$1 prepare=$2
    shift 2
    local results=()
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        sync
        /usr/bin/time -f "%e %U %S %M" -o "$out/$label.one" "$@" >"$out/$label.log" 2>&1 ||
            { echo "$label failed, see $out/$label.log" >&2; tail -n 3 "$out/$label.log" >&2; exit 1; }
        results+=("$(tail -n 1 "$out/$label.one")")
    done
    printf '%s\n' "${results[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) {
        printf "%.2f %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' >"$out/$label.time"
}

declare -A wall cpu peak size
record() { # LABEL [ARCHIVE]
    read -r wall[$1] cpu[$1] peak[$1] <"$out/$1.time"
    size[$1]=${2:+$(stat -c %s "$2")}
}

row() { # LABEL DESCRIPTION [REFERENCE_LABEL]
    local ratio="" sratio=""
    if [[ -n "${3:-}" ]]; then
        ratio=$(awk -v a="${wall[$1]}" -v b="${wall[$3]}" 'BEGIN { printf "%.2fx", a / b }')
        [[ -n "${size[$1]}" && -n "${size[$3]}" ]] &&
            sratio=$(awk -v a="${size[$1]}" -v b="${size[$3]}" 'BEGIN { printf "%.3fx", a / b }')
    fi
    local mb=""
    [[ -n "${size[$1]}" ]] && mb=$(awk -v s="${size[$1]}" 'BEGIN { printf "%.1f", s / 1048576 }')
    printf '%-34s %8s %8s %9s %10s %9s %9s\n' "$2" "${wall[$1]}" "${cpu[$1]}" "${peak[$1]}" "$mb" "$ratio" "$sratio"
}

# The engine's own runs: kalpenor-cli save archives the corpus folder as the program does, and
# kalpenor-cli restore puts it back into a fresh folder (a copy of the descriptor points it there).
# Exit code 1 (done, with files left out: the corpus's links to outside the folder) still counts as done.
measure_cli_save() { # LABEL LEVEL
    measure "$1" "rm -rf '$out/$1'" bash -c '"$0" "$@"; (($? <= 1))' "$KALPENOR_CLI" save --dest "$out/$1" --name bench --level "$2" --dir "$tree" \
        --on-limit ignore
    record "$1" "$(ls "$out/$1"/*.zip | head -n 1)"
}
measure_cli_restore() { # LABEL SAVE_LABEL
    local ini
    ini=$(ls "$out/$2"/*.ini | head -n 1)
    mkdir -p "$out/$1-save"
    ln -sf "$(ls "$out/$2"/*.zip | head -n 1)" "$out/$1-save/"
    sed "s|=$tree/\r|=$out/x-$1/\r|" "$ini" >"$out/$1-save/$(basename "$ini")"
    measure "$1" "rm -rf '$out/x-$1'" bash -c '"$0" "$@"; (($? <= 1))' "$KALPENOR_CLI" restore "$out/$1-save" "$(basename "$ini")" --no-trash
    record "$1"
}

echo "Corpus: $(du -sh --apparent-size "$tree" | cut -f1), $(find "$tree" -type f | wc -l) files; $runs runs each, median kept"

# Reading every entry back and checking it, nothing written: Info-ZIP's test against the component's verify,
# on the archive of the level-9 save. Runs of the three alternate, so that a change in the machine's load
# falls on all of them alike.
measure_verify() {
    local cli_ini
    cli_ini=$(basename "$(ls "$out/cli9"/*.ini | head -n 1)")
    local all_runs=$runs
    runs=1
    for ((r = 0; r < all_runs; r++)); do
        measure unzipt "true" unzip -tq "$(ls "$out/cli9"/*.zip | head -n 1)"
        cat "$out/unzipt.time" >>"$out/unzipt.all"
        measure ourverify "true" "$ZIPBENCH" verify "$(ls "$out/cli9"/*.zip | head -n 1)" -
        cat "$out/ourverify.time" >>"$out/ourverify.all"
        measure cliverify "true" "$KALPENOR_CLI" verify "$out/cli9" "$cli_ini"
        cat "$out/cliverify.time" >>"$out/cliverify.all"
        echo "run $((r + 1)): $(uptime | sed 's/.*load/load/')" >>"$out/verify-load.txt"
    done
    runs=$all_runs
    for label in unzipt ourverify cliverify; do
        sort -n "$out/$label.all" | awk -v n="$runs" 'NR == int((n + 1) / 2)' >"$out/$label.time"
        record "$label"
    done
}

# Second saves: the corpus copied aside (so that a part of it can change), one save of it made first, then
# timed: the first save again (into an empty destination), a second save beside a copy of the first, of
# the unchanged folder, and the same after one file in a hundred changed (a line added to each hundredth
# file in name order). Each second save's archive is then read by unzip, 7-Zip and Python's zipfile, and
# the last one extracted and compared with the folder.
measure_reuse() {
    local copy="$out/reuse-tree"
    rm -rf "$copy"
    cp -a "$tree" "$copy"
    sleep 4 # files changed a moment ago do not prove their content: see ZipSettings::proofMarginMs
    local cli=("$KALPENOR_CLI" save --name bench --level 9 --dir "$copy" --on-limit ignore)
    bash -c '"$0" "$@"; (($? <= 1))' "${cli[@]}" --dest "$out/reuse-first" >"$out/reuse-first.log" 2>&1
    local again="rm -rf '$out/reuse-second' && cp -a '$out/reuse-first' '$out/reuse-second'"
    measure first "rm -rf '$out/reuse-scratch'" bash -c '"$0" "$@"; (($? <= 1))' "${cli[@]}" --dest "$out/reuse-scratch"
    record first "$(ls "$out/reuse-scratch"/*.zip | head -n 1)"
    measure unchanged "$again" bash -c '"$0" "$@"; (($? <= 1))' "${cli[@]}" --dest "$out/reuse-second"
    record unchanged "$(ls -t "$out/reuse-second"/*.zip | head -n 1)"
    check_second "$(ls -t "$out/reuse-second"/*.zip | head -n 1)"
    (cd "$copy" && find . -type f | LC_ALL=C sort | awk 'NR % 100 == 50' >"$out/changed.txt")
    while IFS= read -r file; do echo "une ligne de plus" >>"$copy/$file"; done <"$out/changed.txt"
    measure changed "$again" bash -c '"$0" "$@"; (($? <= 1))' "${cli[@]}" --dest "$out/reuse-second"
    record changed "$(ls -t "$out/reuse-second"/*.zip | head -n 1)"
    local archive
    archive=$(ls -t "$out/reuse-second"/*.zip | head -n 1)
    check_second "$archive"
    rm -rf "$out/x-reuse"
    "$ZIPBENCH" extract "$archive" "$out/x-reuse" >/dev/null
    # The same tree, but for the corpus's absolute links, left out by design.
    diff -r --no-dereference -q "$copy" "$out/x-reuse" >"$out/reuse-diff.txt" || true
    while IFS= read -r line; do
        if [[ "$line" =~ ^Only\ in\ $copy(.*):\ (.*)$ ]]; then
            target=$(readlink "$copy${BASH_REMATCH[1]}/${BASH_REMATCH[2]}" || true)
            [[ "$target" == /* ]] && continue
        fi
        echo "the second save differs from the folder: $line" >&2
        exit 1
    done <"$out/reuse-diff.txt"
    echo "Changed: $(wc -l <"$out/changed.txt") files, $(cd "$copy" && xargs -d '\n' du -cb <"$out/changed.txt" | tail -n 1 | cut -f1) bytes"
    grep -h "repris\|reprise" "$out/changed.log" || true
}
check_second() { # ARCHIVE
    unzip -tq "$1" >/dev/null || { echo "unzip -t failed on $1" >&2; exit 1; }
    python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' "$1" ||
        { echo "Python's zipfile failed on $1" >&2; exit 1; }
    if command -v 7z >/dev/null; then
        7z t "$1" >/dev/null || { echo "7z t failed on $1" >&2; exit 1; }
    fi
}

if ((reuse_only)); then
    measure_reuse
    printf '\n%-34s %8s %8s %9s %10s %9s %9s\n' "" "wall s" "cpu s" "peak MiB" "size MiB" "wall" "size"
    row first "kalpenor-cli save, first" first
    row unchanged "second save, nothing changed" first
    row changed "second save, 1 % of files changed" first
    rm -rf "$out/reuse-tree" "$out/reuse-first" "$out/reuse-second" "$out/reuse-scratch" "$out/x-reuse"
    exit 0
fi

if ((verify_only)); then
    measure_cli_save cli9 9
    measure_verify
    printf '\n%-34s %8s %8s %9s %10s %9s %9s\n' "" "wall s" "cpu s" "peak MiB" "size MiB" "wall" "size"
    row unzipt "unzip -tq (the -9 save's archive)"
    row ourverify "kalpenor-zipbench verify" unzipt
    row cliverify "kalpenor-cli verify (-9 save)" unzipt
    echo
    echo "Load during the runs:"
    cat "$out/verify-load.txt"
    exit 0
fi
measure zip9 "rm -f '$out/zip9.zip'" bash -c "cd '$tree' && exec zip -r -q -y -9 '$out/zip9.zip' ."
record zip9 "$out/zip9.zip"
measure ours9 "rm -f '$out/ours9.zip'" "$ZIPBENCH" add "$tree" "$out/ours9.zip" --level 9
record ours9 "$out/ours9.zip"
measure zip6 "rm -f '$out/zip6.zip'" bash -c "cd '$tree' && exec zip -r -q -y -6 '$out/zip6.zip' ."
record zip6 "$out/zip6.zip"
measure ours6 "rm -f '$out/ours6.zip'" "$ZIPBENCH" add "$tree" "$out/ours6.zip" --level 6
record ours6 "$out/ours6.zip"
# The two large files alone: each is deflated by every worker, in slices.
measure zip9large "rm -f '$out/zip9large.zip'" bash -c "cd '$tree/large' && exec zip -r -q -y -9 '$out/zip9large.zip' ."
record zip9large "$out/zip9large.zip"
measure ours9large "rm -f '$out/ours9large.zip'" "$ZIPBENCH" add "$tree/large" "$out/ours9large.zip" --level 9
record ours9large "$out/ours9large.zip"
unzip -tq "$out/ours9large.zip" >/dev/null || { echo "unzip -t failed on ours9large.zip" >&2; exit 1; }
measure_cli_save cli9 9
measure_cli_save cli6 6
unzip -tq "$out/ours9.zip" >/dev/null || { echo "unzip -t failed on ours9.zip" >&2; exit 1; }

measure unzip "rm -rf '$out/x-unzip'" unzip -q "$out/ours9.zip" -d "$out/x-unzip"
record unzip
measure ourx "rm -rf '$out/x-ours'" "$ZIPBENCH" extract "$out/ours9.zip" "$out/x-ours"
record ourx
measure_cli_restore clirestore cli9
measure_verify
# Both extractions must agree, but for the corpus's absolute links: pointing outside the folder, they are
# left out by design.
diff -r --no-dereference -q "$out/x-unzip" "$out/x-ours" >"$out/diff.txt" || true
while IFS= read -r line; do
    if [[ "$line" =~ ^Only\ in\ $out/x-unzip(.*):\ (.*)$ ]]; then
        target=$(readlink "$tree${BASH_REMATCH[1]}/${BASH_REMATCH[2]}" || true)
        [[ "$target" == /* ]] && continue
    fi
    echo "extractions differ: $line" >&2
    exit 1
done <"$out/diff.txt"
measure rm "cp -a '$out/x-ours' '$out/x-rm'" rm -rf "$out/x-rm"
record rm
measure cp "rm -rf '$out/x-cp'" cp -r "$tree" "$out/x-cp"
record cp
diff -r --no-dereference -q "$out/x-ours" "$out/x-clirestore" >/dev/null ||
    { echo "kalpenor-cli restore gave another tree than the component's extraction" >&2; exit 1; }
rm -rf "$out/x-unzip" "$out/x-ours" "$out/x-cp" "$out/x-clirestore"

printf '\n%-34s %8s %8s %9s %10s %9s %9s\n' "" "wall s" "cpu s" "peak MiB" "size MiB" "wall" "size"
row zip9 "zip -r -q -9"
row ours9 "kalpenor-zipbench add --level 9" zip9
row cli9 "kalpenor-cli save --level 9" zip9
row zip6 "zip -r -q -6"
row ours6 "kalpenor-zipbench add --level 6" zip6
row cli6 "kalpenor-cli save --level 6" zip6
row zip9large "large files alone: zip -r -q -9"
row ours9large "large files alone: add --level 9" zip9large
row unzip "unzip -q (our -9 archive)"
row ourx "kalpenor-zipbench extract" unzip
row clirestore "kalpenor-cli restore" unzip
row unzipt "unzip -tq (the -9 save's archive)"
row ourverify "kalpenor-zipbench verify" unzipt
row cliverify "kalpenor-cli verify (-9 save)" unzipt
row rm "rm -rf (reference)"
row cp "cp -r (reference)"

echo
echo "Save catalogue (a folder of saves as the program leaves them; deletion for good):"
"$CATALOGBENCH" 2000 500

if ((big)); then
    bigdir="$here/corpus/big"
    echo
    echo "Large file: $(du -h --apparent-size "$bigdir/huge.bin" | cut -f1) ($(du -h "$bigdir/huge.bin" | cut -f1) on disk)"
    runs=1
    measure bigadd "rm -f '$out/big.zip'" "$ZIPBENCH" add "$bigdir" "$out/big.zip" --level 6
    record bigadd "$out/big.zip"
    unzip -tq "$out/big.zip" >/dev/null || { echo "unzip -t failed on big.zip" >&2; exit 1; }
    measure bigunzipt "true" unzip -tq "$out/big.zip"
    record bigunzipt
    measure bigverify "true" "$ZIPBENCH" verify "$out/big.zip" -
    record bigverify
    measure bigx "rm -rf '$out/x-big'" "$ZIPBENCH" extract "$out/big.zip" "$out/x-big"
    record bigx
    cmp "$bigdir/huge.bin" "$out/x-big/huge.bin" || { echo "the large file came back different" >&2; exit 1; }
    rm -rf "$out/x-big"
    row bigadd "add --level 6 (checked: unzip -t)"
    row bigx "extract (checked: cmp)"
    row bigunzipt "unzip -tq"
    row bigverify "verify" bigunzipt
fi
