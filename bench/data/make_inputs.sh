#!/bin/bash
# Builds the benchmark inputs of the extraction and codec comparisons from files that every Debian
# machine with the project's build tools has. Nothing here is committed data.
#   DIR/text.txt   100 MiB of text: the licences, the packages' copyright files and the man pages,
#                  uncompressed and concatenated in name order (repeated if the machine has less)
#   DIR/tree/      /usr/include and five large binaries (cmake, ctest, gdb, perl, python3.11)
#   DIR/tiny/      20,000 files of 100 bytes in 100 directories
# Usage: make_inputs.sh [DIR] [text|tree|tiny ...]   (default /tmp/vododo-bench, all three)
set -euo pipefail
dir=${1:-/tmp/vododo-bench}
shift || true
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(text tree tiny)
mkdir -p "$dir"

make_text() {
    local out=$dir/text.txt size=$((100 << 20))
    rm -f "$out"
    local parts=$dir/text.parts
    {
        find /usr/share/common-licenses -type f | LC_ALL=C sort | xargs cat
        find /usr/share/doc -name copyright -type f | LC_ALL=C sort | xargs cat
        find /usr/share/man -name '*.gz' -type f | LC_ALL=C sort | xargs zcat -f
    } >"$parts" 2>/dev/null || true
    while [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -lt "$size" ]; do cat "$parts" >>"$out"; done
    truncate -s "$size" "$out"
    rm -f "$parts"
}

make_tree() {
    rm -rf "$dir/tree"
    mkdir -p "$dir/tree/bin"
    cp -a /usr/include "$dir/tree/include"
    # Links would be packed as links or followed, depending on the packer's version: leave them out.
    find "$dir/tree" -type l -delete
    for b in cmake ctest gdb perl python3.11; do cp "/usr/bin/$b" "$dir/tree/bin/"; done
}

make_tiny() {
    rm -rf "$dir/tiny"
    local d f
    for d in $(seq -w 0 99); do
        mkdir -p "$dir/tiny/d$d"
        for f in $(seq -w 0 199); do
            printf 'file %s of directory %s: %073d\n' "$f" "$d" "$((10#$d * 200 + 10#$f))" \
                >"$dir/tiny/d$d/f$f.txt"
        done
    done
}

for w in "${what[@]}"; do
    case $w in
        text) make_text ;;
        tree) make_tree ;;
        tiny) make_tiny ;;
        *) echo "make_inputs.sh: unknown input $w" >&2; exit 2 ;;
    esac
done
echo "inputs in $dir: ${what[*]}"
