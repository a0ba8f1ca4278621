#!/bin/bash
# Builds the benchmark corpus in bench/corpus/tree (about 720 MB), or reuses it when complete.
# Its parts come from this machine's system folders (so they differ between machines, but not between
# runs) plus generated data that is the same everywhere:
#   include/    C and C++ headers (/usr/include): source text, many small files
#   doc/        /usr/share/doc: mostly small .gz files (stored), copyright and text files
#   images/     every .png and .jpg under /usr/share (already compressed, stored)
#   bin/        shared libraries from /usr/lib/x86_64-linux-gnu, by name, under 30 MB each, 100 MB in all
#   generated/  log-like text, pseudo-random bytes and 3000 small settings files, from fixed seeds
#   large/      two files over 100 MB: an uncompressed tar of /usr/include, and shared libraries of
#               /usr/lib/x86_64-linux-gnu end to end (by name, each under 30 MB, 120 MB in all)
# With --big, also writes bench/corpus/big/huge.bin: a 5 GiB file, mostly sparse, with pseudo-random
# blocks, to show that memory stays bounded whatever the size of a file (and that ZIP64 works).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/corpus"
tree="$corpus/tree"
stamp="$corpus/.complete-v1"

big=0
[[ "${1:-}" == "--big" ]] && big=1

if [[ ! -f "$stamp" ]]; then
    echo "Building the corpus in $tree ..."
    rm -rf "$tree"
    mkdir -p "$tree"/{images,bin,generated}
    cp -a /usr/include "$tree/include"
    cp -a /usr/share/doc "$tree/doc"
    (cd /usr/share && find . \( -name '*.png' -o -name '*.jpg' \) -type f -print0 | sort -z |
        xargs -0 cp -p --parents -t "$tree/images")
    total=0
    limit=$((100 * 1024 * 1024))
    while IFS= read -r -d '' f; do
        size=$(stat -c %s "$f")
        ((size > 30 * 1024 * 1024)) && continue
        ((total + size > limit)) && break
        cp -p "$f" "$tree/bin/"
        total=$((total + size))
    done < <(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -print0 | sort -z)
    python3 - "$tree/generated" <<'PY'
import os, random, sys
out = sys.argv[1]
r = random.Random(20240521)
words = ("alpha beta gamma delta save restore folder registry key value archive level "
         "Sauvegarde dossier fichier erreur terminé annulée clef").split()
for n in range(4):
    with open(os.path.join(out, f"journal{n}.log"), "w") as f:
        for i in range(180000):
            f.write(f"2024-05-{n + 10:02d} {i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d} "
                    f"[{r.choice(('INFO', 'WARN', 'DEBUG'))}] {' '.join(r.choice(words) for _ in range(8))} "
                    f"id={r.randrange(1 << 30)}\n")
for n in range(2):
    with open(os.path.join(out, f"random{n}.bin"), "wb") as f:
        f.write(r.randbytes(10 * 1024 * 1024))
settings = os.path.join(out, "settings")
for n in range(3000):
    d = os.path.join(settings, f"app{n // 100:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"profile{n}.ini"), "w") as f:
        for k in range(r.randrange(10, 120)):
            f.write(f"{r.choice(words)}{k}={r.randrange(100000)}\n")
PY
    touch "$stamp"
fi

if [[ ! -f "$corpus/.complete-large-v1" ]]; then
    echo "Writing the two large files in $tree/large ..."
    rm -rf "$tree/large"
    mkdir -p "$tree/large"
    tar cf "$tree/large/include.tar" -C / usr/include
    total=0
    limit=$((120 * 1024 * 1024))
    while IFS= read -r -d '' f; do
        size=$(stat -c %s "$f")
        ((size > 30 * 1024 * 1024)) && continue
        cat "$f" >>"$tree/large/libraries.bin"
        total=$((total + size))
        ((total >= limit)) && break
    done < <(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -print0 | sort -z)
    touch -d 2024-05-21 "$tree/large/include.tar" "$tree/large/libraries.bin"
    touch "$corpus/.complete-large-v1"
fi

if ((big)) && [[ ! -f "$corpus/.complete-big-v1" ]]; then
    echo "Writing the 5 GiB file in $corpus/big ..."
    mkdir -p "$corpus/big"
    python3 - "$corpus/big/huge.bin" <<'PY'
import random, sys
r = random.Random(7)
size = 5 * 1024 ** 3
with open(sys.argv[1], "wb") as f:
    f.truncate(size)
    # A 4 MiB pseudo-random block every 256 MiB: work for the deflater, not only holes.
    for at in range(0, size, 256 * 1024 ** 2):
        f.seek(at)
        f.write(r.randbytes(4 * 1024 ** 2))
PY
    touch "$corpus/.complete-big-v1"
fi

du -sh "$tree" | sed 's/^/corpus: /'
((big)) && du -sh --apparent-size "$corpus/big" | sed 's/^/big: /'
exit 0
