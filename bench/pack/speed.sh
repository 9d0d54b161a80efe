#!/bin/bash
# Packing speed against gzip, with the packer's peak memory beside.
#
# Packed, with the default number of threads (one per processor):
#   - the text file of bench/data/make_inputs.sh (100 MiB), method 1, against `gzip -9`;
#   - 60 MB of random bytes, method 1 (the default), against `gzip -9`;
#   - a tree of 372 MiB, /usr/lib/gcc with the kernel's source tarball (an .xz of 133 MB) in it,
#     method 1, against `tar cf - | gzip -9` and `tar cf - | gzip -6` (gzip's default).
# Paired runs, A B A B ..., medians (bench/paired.sh); then, for each, the packed size and the peak
# resident memory of one run (GNU time; installed when missing). Random bytes and the tree are made
# in INPUT_DIR when missing.
#
# Usage: bench/pack/speed.sh [BUILD_DIR] [INPUT_DIR]
#   BUILD_DIR holds the built vododo and zof (default build/); INPUT_DIR the inputs (default
#   /tmp/vododo-bench). RUNS (default 5) sets the number of pairs; JOBS, when set, zof's -j.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
inputs=${2:-/tmp/vododo-bench}
runs=${RUNS:-5}
jobs=${JOBS:+-j$JOBS}
. "$here/../paired.sh"
require_tools "$build" vododo zof
require_gnu_time

require_inputs "$inputs" text
random=$inputs/random60.bin
if [ "$(stat -c %s "$random" 2>/dev/null || echo 0)" -ne 60000000 ]; then
    head -c 60000000 /dev/urandom >"$random.part"
    mv "$random.part" "$random"
fi
gcc_tree=$inputs/gcc
if [ ! -d "$gcc_tree" ]; then
    mkdir -p "$gcc_tree.part"
    cp -a /usr/lib/gcc "$gcc_tree.part/gcc"
    cp /usr/src/linux-source-6.1.tar.xz "$gcc_tree.part/gcc/"
    mv "$gcc_tree.part" "$gcc_tree"
fi

work=$(mktemp -d "$inputs/pack-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

zof_text() { time_in "$inputs" "$build/zof" --module="$build/vododo" -q -f $jobs -o "$work/t.run" text.txt; }
gzip_text() { time_in "$inputs" sh -c 'gzip -9 -c text.txt >"$0"' "$work/t.gz"; }
zof_random() { time_in "$inputs" "$build/zof" --module="$build/vododo" -q -f $jobs -o "$work/r.run" random60.bin; }
gzip_random() { time_in "$inputs" sh -c 'gzip -9 -c random60.bin >"$0"' "$work/r.gz"; }
zof_tree() { time_in "$gcc_tree" "$build/zof" --module="$build/vododo" -q -f $jobs -o "$work/g.run" gcc; }
tar_gzip9() { time_in "$gcc_tree" sh -c 'tar cf - gcc | gzip -9 >"$0"' "$work/g9.tgz"; }
tar_gzip6() { time_in "$gcc_tree" sh -c 'tar cf - gcc | gzip -6 >"$0"' "$work/g6.tgz"; }

# peak KIND DIR ARGS...: "peak_MiB" of one run of zof in DIR.
peak() {
    local dir=$1
    shift
    (cd "$dir" && /usr/bin/time -f '%M' "$build/zof" --module="$build/vododo" -q -f $jobs -o "$work/p.run" "$@" \
        2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')
}

echo "== the text file (100 MiB), method 1, against gzip -9"
paired "$runs" zof zof_text "gzip -9" gzip_text 1.00
echo "sizes: zof $(stat -c %s "$work/t.run"), gzip -9 $(stat -c %s "$work/t.gz"); zof's peak $(peak "$inputs" text.txt) MiB"
echo "== 60 MB of random bytes, method 1, against gzip -9"
paired "$runs" zof zof_random "gzip -9" gzip_random ""
echo "sizes: zof $(stat -c %s "$work/r.run"), gzip -9 $(stat -c %s "$work/r.gz"); zof's peak $(peak "$inputs" random60.bin) MiB"
echo "== the tree of 372 MiB (/usr/lib/gcc and an .xz), method 1, against tar | gzip -9, and tar | gzip -6"
paired "$runs" zof zof_tree "gzip -9" tar_gzip9 1.00
paired "$runs" zof zof_tree "gzip -6" tar_gzip6 ""
echo "sizes: zof $(stat -c %s "$work/g.run"), tar | gzip -9 $(stat -c %s "$work/g9.tgz"), tar | gzip -6 $(stat -c %s "$work/g6.tgz"); zof's peak $(peak "$gcc_tree" gcc) MiB"
