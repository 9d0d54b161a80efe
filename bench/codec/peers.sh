#!/bin/bash
# The packer's sizes and packing speed on the inputs of bench/data/make_inputs.sh,
# with gzip, zip and zopfli beside them:
#   text  the 100 MiB text file: zof -m1/-m2/-m3 with one job against gzip -9/-6/-1;
#         the compressed data alone (the listing's packed total, the gzip file less
#         its 18 bytes of header and trailer), and the packing time of each
#   first its first 10 MB: zof -m1 against gzip -9 and zopfli (zopfli is slow)
#   tree  the tree: zof -m1 (one job per processor, and one job) against zip -9 -r;
#         the packed data and the whole files
# Times are whole-process wall seconds, the median of RUNS runs, zof's run and its
# peer's taken in turn (A B A B ...), with their ratio pair by pair.
#
# Usage: bench/codec/peers.sh [BUILD_DIR] [INPUTS_DIR] [text|first|tree ...]
#   BUILD_DIR holds zof and vododo (default build/); INPUTS_DIR the inputs, made
#   there when missing (default /tmp/vododo-bench). RUNS (default 3), WORK (scratch,
#   default a fresh temporary directory). Installs gzip, zip and zopfli when missing (root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/tmp/vododo-bench}
shift 2 || shift $# || true
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(text first tree)
runs=${RUNS:-3}
zof=$build/zof
[ -x "$zof" ] || { echo "no zof in $build: build the project first" >&2; exit 1; }

missing=()
for tool in gzip zip zopfli; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
[ -f "$inputs/text.txt" ] || "$root/bench/data/make_inputs.sh" "$inputs" text
[ -d "$inputs/tree" ] || "$root/bench/data/make_inputs.sh" "$inputs" tree

work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a / b}'; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
wall() { # wall seconds of one run of the command, its output thrown away
    local t=$work/time.txt
    /usr/bin/time -o "$t" -f '%e' "$@" >/dev/null 2>&1 </dev/null
    cat "$t"
}
# paired LABEL_A LABEL_B 'COMMAND A' 'COMMAND B': RUNS runs of each in turn;
# prints both medians and the median ratio of the pairs.
paired() {
    local a=() b=() r=() ta tb
    for _ in $(seq "$runs"); do
        ta=$(wall sh -c "$3")
        tb=$(wall sh -c "$4")
        a+=("$ta") b+=("$tb") r+=("$(ratio "$ta" "$tb")")
    done
    printf '%-28s %8.2f s   %-22s %8.2f s   ratio %s\n' "$1" "$(printf '%s\n' "${a[@]}" | median)" \
        "$2" "$(printf '%s\n' "${b[@]}" | median)" "$(printf '%s\n' "${r[@]}" | median)"
}
packed_data() { "$1" -l </dev/null | awk '/ files / {n = $4} END {print n}'; }

text_sizes() {
    local src=$1 name=$2 bytes
    bytes=$(stat -c %s "$src")
    echo "== $name: $bytes bytes"
    local -A level=([1]=9 [2]=6 [3]=1)
    for m in 1 2 3; do
        local l=${level[$m]}
        paired "zof -m$m -j1" "gzip -$l" \
            "'$zof' -m$m -j1 -q -f -o '$work/t$m.exe' -C '$(dirname "$src")' '$(basename "$src")'" \
            "gzip -$l -n -c '$src' > '$work/t.gz$l'"
        local ours gz
        ours=$(packed_data "$work/t$m.exe")
        gz=$(($(stat -c %s "$work/t.gz$l") - 18))
        printf '   data: zof -m%d %d, gzip -%d %d, ratio %s\n' "$m" "$ours" "$l" "$gz" "$(ratio "$ours" "$gz")"
    done
}

for w in "${what[@]}"; do
    case $w in
        text) text_sizes "$inputs/text.txt" "text" ;;
        first)
            head -c 10000000 "$inputs/text.txt" >"$work/first.txt"
            echo "== the text's first 10000000 bytes"
            "$zof" -m1 -j1 -q -f -o "$work/f1.exe" -C "$work" first.txt
            ours=$(packed_data "$work/f1.exe")
            gz=$(($(gzip -9 -n -c "$work/first.txt" | wc -c) - 18))
            zp=$(($(zopfli -c "$work/first.txt" | wc -c) - 18))
            printf '   data: zof -m1 %d, gzip -9 %d (ratio %s), zopfli %d (ratio %s of gzip -9)\n' "$ours" "$gz" \
                "$(ratio "$ours" "$gz")" "$zp" "$(ratio "$zp" "$gz")"
            ;;
        tree)
            echo "== tree: $(find "$inputs/tree" -type f | wc -l) files, $(du -sb "$inputs/tree" | cut -f1) bytes"
            paired "zof -m1" "zip -9 -r" \
                "'$zof' -m1 -q -f -o '$work/tree.exe' -C '$inputs/tree' ." \
                "rm -f '$work/tree.zip'; cd '$inputs/tree' && zip -9 -q -X -r '$work/tree.zip' ."
            paired "zof -m1 -j1" "zip -9 -r" \
                "'$zof' -m1 -j1 -q -f -o '$work/tree.exe' -C '$inputs/tree' ." \
                "rm -f '$work/tree.zip'; cd '$inputs/tree' && zip -9 -q -X -r '$work/tree.zip' ."
            ours=$(packed_data "$work/tree.exe")
            whole=$(stat -c %s "$work/tree.exe")
            zipped=$(stat -c %s "$work/tree.zip")
            printf '   zof -m1 data %d, whole file %d; zip -9 file %d; data / zip %s, whole / zip %s\n' "$ours" \
                "$whole" "$zipped" "$(ratio "$ours" "$zipped")" "$(ratio "$whole" "$zipped")"
            ;;
        *) echo "peers.sh: unknown input $w" >&2; exit 2 ;;
    esac
done
