#!/bin/bash
# What the whole-file check costs an extraction: the tree and the text file, each packed once by zof
# (method 1), and the same file with the module from before the check in front (which passes over the
# check's extension), extracted `-y -x -q` into a fresh directory on tmpfs. Paired runs, A B A B ...,
# medians (bench/paired.sh); the target is at most 1.05 of the module before.
#
# Usage: bench/extract/whole_check.sh MODULE_BEFORE [BUILD_DIR] [INPUT_DIR]
#   MODULE_BEFORE is a vododo built without the check; BUILD_DIR holds the built vododo and zof (default
#   build/); INPUT_DIR the inputs of bench/data/make_inputs.sh (default /tmp/vododo-bench, made when
#   missing). RUNS (default 11) sets the number of pairs; SCRATCH the tmpfs (default /dev/shm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
before=${1:?the module before the check}
build=${2:-$root/build}
inputs=${3:-/tmp/vododo-bench}
runs=${RUNS:-11}
. "$here/../paired.sh"
require_tools "$build" vododo zof
require_inputs "$inputs" tree text

work=$(mktemp -d "${SCRATCH:-/dev/shm}/vododo-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

for input in tree text.txt; do
    "$build/zof" -q -f --module="$build/vododo" -o "$work/now.run" -C "$inputs" "$input"
    "$build/zof" -q -f --module="$before" -o "$work/before.run" -C "$inputs" "$input"
    now_x() { rm -rf "$work/out" && mkdir "$work/out" && time_in "$work/out" "$work/now.run" -y -x -q; }
    before_x() { rm -rf "$work/out" && mkdir "$work/out" && time_in "$work/out" "$work/before.run" -y -x -q; }
    echo "== $input: self-extracting file $(stat -c %s "$work/now.run") bytes"
    paired "$runs" "checked" now_x "before" before_x 1.05
done
