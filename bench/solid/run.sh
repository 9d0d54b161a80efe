#!/bin/bash
# The solid mode against the solid peers: sizes beside tar.xz and xz, extraction beside tar xJf,
# testing beside xz -t, packing beside tar | xz -9e -T1 (time and peak memory, GNU time).
#
# Inputs from bench/data/make_inputs.sh (built when missing): the tree, the text and the tiny files.
# zof --solid (preset 9e) packs each; the peers are `tar -cf - . | xz -9e -T1` for the trees and
# `xz -9 -T1` for the text. Paired runs, A B A B ..., medians (bench/paired.sh); extraction runs into a
# fresh directory on tmpfs, removed before each run outside the timing.
#
# Usage: bench/solid/run.sh [BUILD_DIR] [INPUT_DIR]
#   BUILD_DIR holds the built vododo and zof (default build/); INPUT_DIR the inputs (default
#   /tmp/vododo-bench). RUNS (default 7) sets the number of pairs; SCRATCH the tmpfs (default /dev/shm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
inputs=${2:-/tmp/vododo-bench}
runs=${RUNS:-7}
. "$here/../paired.sh"
require_tools "$build" vododo zof
require_inputs "$inputs" tree text tiny
work=$(mktemp -d "${SCRATCH:-/dev/shm}/vododo-solid.XXXXXX")
trap 'rm -rf "$work"' EXIT

# peak_and_time COMMAND...: "seconds peak_KiB" of one run, by GNU time.
peak_and_time() {
    /usr/bin/time -f '%e %M' -o "$work/gnu-time" "$@" >/dev/null 2>&1
    cat "$work/gnu-time"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# pack NAME: the self-extracting file and its peer, with the packing figures of both.
pack() {
    local name=$1 zof_time xz_time
    if [ "$name" = text ]; then
        zof_time=$(peak_and_time "$build/zof" -q -f --solid --module="$build/vododo-solid" -o "$work/$name.run" \
            -C "$inputs" text.txt)
        xz_time=$(peak_and_time sh -c "xz -9 -T1 -c '$inputs/text.txt' >'$work/$name.xz'")
    else
        zof_time=$(peak_and_time "$build/zof" -q -f --solid --module="$build/vododo-solid" -o "$work/$name.run" \
            -C "$inputs/$name" .)
        xz_time=$(peak_and_time sh -c "tar -C '$inputs/$name' -cf - . | xz -9e -T1 >'$work/$name.xz'")
    fi
    local s x
    s=$(stat -c %s "$work/$name.run")
    x=$(stat -c %s "$work/$name.xz")
    echo "== $name: self-extracting file $s bytes, peer $x bytes: $(ratio "$s" "$x")"
    echo "packing: zof ${zof_time% *} s, ${zof_time#* } KiB peak; peer ${xz_time% *} s, ${xz_time#* } KiB peak;" \
         "time $(ratio "${zof_time% *}" "${xz_time% *}"), memory $(ratio "${zof_time#* }" "${xz_time#* }")"
}

for name in tree text tiny; do pack "$name"; done

mkdir -p "$work/out"
module_x() { rm -rf "$work/out" && mkdir "$work/out" && time_in "$work/out" "$work/tree.run" -y -x -q; }
tar_x() { rm -rf "$work/out" && mkdir "$work/out" && time_in "$work/out" tar -xJf "$work/tree.xz"; }
module_x >/dev/null
diff -r "$inputs/tree" "$work/out" >/dev/null || { echo "tree: extracted tree differs" >&2; exit 1; }
echo "== extracting the tree"
paired "$runs" "module -x" module_x "tar xJf" tar_x 1.0
module_t() { time_in "$work" "$work/tree.run" -y -t; }
xz_t() { time_in "$work" xz -t "$work/tree.xz"; }
echo "== testing the tree"
paired "$runs" "module -t" module_t "xz -t" xz_t 1.0
module_tt() { time_in "$work" "$work/text.run" -y -t; }
xz_tt() { time_in "$work" xz -t "$work/text.xz"; }
echo "== testing the text"
paired "$runs" "module -t" module_tt "xz -t" xz_tt 1.0
