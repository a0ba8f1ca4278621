#!/bin/bash
# Measures the main window: a save made with "Créer la sauvegarde" against the same save by kalpenor-cli,
# with the longest wait of the event loop during the window's save, then the restore tab listing 2,000
# saves, then the start from a settings file of 1,000 folders and 1,000 keys. See bench/README.md.
#
#   bench/mainwindow.sh [--runs N] [--xvfb]
#
#   --runs N   saves of each kind, alternating (default 3); the medians are compared
#   --xvfb     a real X server (xvfb-run) instead of Qt's offscreen platform
#
# The corpus, bench/corpus/small/ (about 5,400 files and 77 MB, made once): the Qt and C++ standard
# headers of this machine, 3,000 small settings files, log-like text and pseudo-random bytes from fixed
# seeds. Environment: MAINWINDOWBENCH names a kalpenor-mainwindowbench (with kalpenor-cli beside it) to use
# instead of building them in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
xvfb=0
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    *) echo "usage: bench/mainwindow.sh [--runs N] [--xvfb]" >&2; exit 2 ;;
    esac
done

if [[ -z "${MAINWINDOWBENCH:-}" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKALPENOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target kalpenor-mainwindowbench kalpenor-cli kalpenor-reg >/dev/null
    MAINWINDOWBENCH=$root/build-bench/bin/kalpenor-mainwindowbench
fi

corpus=$here/corpus/small
if [[ ! -f "$corpus/.complete" ]]; then
    rm -rf "$corpus"
    mkdir -p "$corpus/include"
    cp -r /usr/include/c++ "$corpus/include/"
    qt=$(find /usr/include -maxdepth 2 -type d -name qt6 | head -n 1)
    [[ -n "$qt" ]] && cp -r "$qt" "$corpus/include/"
    python3 - "$corpus/generated" <<'PY'
import os, random, sys
out = sys.argv[1]
r = random.Random(20261214)
os.makedirs(os.path.join(out, "settings"), exist_ok=True)
words = ["sauvegarde", "dossier", "clef", "registre", "fichier", "restauration", "valeur", "option"]
for n in range(3000):
    lines = [f"[{r.choice(words)}{n}]"] + [f"{r.choice(words)}{i}={r.randrange(10**6)}" for i in range(r.randrange(20, 300))]
    with open(os.path.join(out, "settings", f"s{n:04}.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")
for n in range(6):
    with open(os.path.join(out, f"journal{n}.log"), "w") as f:
        for i in range(200000):
            f.write(f"2026-12-{1 + i % 28:02} {i % 24:02}:{i % 60:02}:{i % 59:02} {r.choice(words)} {r.randrange(10**9)}\n")
for n in range(2):
    with open(os.path.join(out, f"random{n}.bin"), "wb") as f:
        f.write(r.randbytes(4 << 20))
PY
    touch "$corpus/.complete"
fi
tar cf /dev/null -C "$corpus" . # in the page cache for both sides alike

run() {
    if ((xvfb)); then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$MAINWINDOWBENCH" "$@"
    else
        QT_QPA_PLATFORM=offscreen "$MAINWINDOWBENCH" "$@"
    fi
}
echo "Corpus: $(du -sh --apparent-size "$corpus" | cut -f1), $(find "$corpus" -type f | wc -l) files"
run save "$corpus" "$runs"
run list 2000
run start 1000
