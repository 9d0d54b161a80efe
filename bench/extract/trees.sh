#!/bin/bash
# Extracting whole trees against tar: the cost of each extracted file.
#
# Inputs from bench/data/make_inputs.sh (built when missing): the tree (/usr/include and five large
# binaries) and the tiny files (20,000 of 100 bytes). Each is packed by zof (method 1, and the tree once
# more stored with -m0) and by tar (with gzip -6, or plain for the stored tree; the tree once more with
# zstd -19 when zstd is there). Both are extracted into a fresh directory on tmpfs, `-y -x -q` against
# `tar -z -xf` / `tar -xf` / `tar --zstd -xf`; the target is removed before every run, outside the timing. Paired runs, A B A B ..., medians (bench/paired.sh).
#
# Each case also counts the system calls per extracted file besides the reads and writes (strace -c -f,
# one run of each; strace is installed when missing).
#
# Usage: bench/extract/trees.sh [BUILD_DIR] [INPUT_DIR]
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
require_inputs "$inputs" tree tiny

if ! command -v strace >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq strace
fi

work=$(mktemp -d "${SCRATCH:-/dev/shm}/vododo-trees.XXXXXX")
trap 'rm -rf "$work"' EXIT

# calls_per_file FILES COMMAND...: the system calls of one run of COMMAND in a fresh directory, reads and
# writes left out, per file.
calls_per_file() {
    local files=$1
    shift
    rm -rf "$work/out" && mkdir "$work/out"
    (cd "$work/out" && strace -c -f -o "$work/strace" "$@" </dev/null >/dev/null)
    awk -v files="$files" '$4 ~ /^[0-9]+$/ && $NF != "read" && $NF != "write" && $NF != "total" { n += $4 }
        END { printf "%.2f", n / files }' "$work/strace"
}

# case NAME INPUT ZOF_METHOD TAR_CREATE TAR_EXTRACT TARGET: TAR_CREATE and TAR_EXTRACT are tar's
# compression options for each way ("" for none); TARGET may be empty (a peer beside, no target).
run_case() {
    local name=$1 input=$2 method=$3 tar_create=$4 tar_extract=$5 target=$6
    "$build/zof" -q -f -m"$method" --module="$build/vododo" -o "$work/$name.run" -C "$inputs" "$input"
    tar -C "$inputs" $tar_create -cf "$work/$name.tar" "$input"
    mkdir -p "$work/out"
    module_x() { rm -rf "$work/out" && mkdir "$work/out" && time_in "$work/out" "$work/$name.run" -y -x -q; }
    tar_x() { rm -rf "$work/out" && mkdir "$work/out" && time_in "$work/out" tar $tar_extract -xf "$work/$name.tar"; }
    # The extraction must be whole, or the figure would time something else.
    module_x >/dev/null
    diff -r "$inputs/$input" "$work/out/$input" >/dev/null || { echo "$name: extracted tree differs" >&2; exit 1; }
    echo "== $name: $(find "$inputs/$input" -type f | wc -l) files, $(du -sb "$inputs/$input" | cut -f1) bytes;" \
         "self-extracting file $(stat -c %s "$work/$name.run") bytes, tar $(stat -c %s "$work/$name.tar") bytes"
    local files
    files=$(find "$inputs/$input" -type f | wc -l)
    echo "system calls per file besides reads and writes: module $(calls_per_file "$files" "$work/$name.run" -y -x -q)," \
         "tar $(calls_per_file "$files" tar $tar_extract -xf "$work/$name.tar") (target for the module: at most 5)"
    paired "$runs" "module -x" module_x "tar ${tar_extract:-plain}" tar_x "$target"
    rm -f "$work/$name.run" "$work/$name.tar"
}

run_case tree-m1 tree 1 -z -z 0.75
run_case tree-m0 tree 0 "" "" 1.15
run_case tiny-m1 tiny 1 -z -z 1.2
# The faster peer, beside without a target: tar with zstd at level 19 (all processors packing), as
# installers that ship with zstd are made.
if command -v zstd >/dev/null; then
    ZSTD_CLEVEL=19 ZSTD_NBTHREADS=0 run_case tree-m1-zstd tree 1 --zstd --zstd ""
fi
