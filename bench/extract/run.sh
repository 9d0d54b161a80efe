#!/bin/bash
# Extracting one stored entry against cp of the same file to the same place.
#
# A file of pseudo-random bytes (MEGABYTES, default 200) is packed stored
# (-m0) into a self-extracting file by the packer; the module then extracts it
# (-x -y) into an empty directory, and cp copies the original file to the same
# path. Before every run the target is removed, outside the timing. Both
# commands run RUNS times (default 7) in turn, A B A B ..., after one warm-up
# each; printed are the medians of whole-process wall and CPU time (user +
# system), and the median of the pairwise ratios, which holds better than the
# ratio of medians on a busy machine. The module's progress output goes to
# /dev/null.
#
# Usage: bench/extract/run.sh [BUILD_DIR] [MEGABYTES]
#   BUILD_DIR holds the built `vododo` and `zof` (default: build beside src/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
megabytes=${2:-200}
runs=${RUNS:-7}
. "$here/../paired.sh"
require_tools "$build" vododo zof

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
head -c "$((megabytes * 1048576))" /dev/urandom >"$work/in/big.bin"
"$build/zof" -m0 --module="$build/vododo" -o "$work/big.sfx" -C "$work/in" big.bin >/dev/null
sfx=$work/big.sfx
target=$work/out/big.bin

extract() { rm -f "$target"; time_in "$work/out" "$sfx" -x -y; }
copy() { rm -f "$target"; time_in "$work" cp "$work/in/big.bin" "$target"; }

# The extraction must be whole, or the figure would time something else.
extract >/dev/null
cmp -s "$work/in/big.bin" "$target" || { echo "the extracted file differs from the original" >&2; exit 1; }
echo "stored entry: $((megabytes * 1048576)) bytes"
paired "$runs" "module -x" extract "cp" copy 1.3
