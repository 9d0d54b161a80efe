#!/bin/bash
# Decoding speed on one large text entry: the module against gzip on the same file.
#
# The 100 MiB text file of bench/data/make_inputs.sh (made in DIR when it is not there yet) is packed
# with method 1 by the packer, and compressed with gzip -9. Then, on tmpfs where there is one:
#   test:    the module's -y -t against gzip -t of the .gz file (target: at most 0.35 of it)
#   extract: the module's -y -x -q into an empty directory against gzip -dc into a file in the same
#            place (target: at most 0.5 of it); the target file is removed before every run, outside
#            the timing.
# Each pair runs RUNS times (default 7) in turn, A B A B ..., after one warm-up each; printed are the
# medians of whole-process wall and CPU time, the median of the pairwise ratios, and the module's
# speed in MB/s (10^6 bytes of output per second of median wall time). Packing takes about a minute.
#
# Usage: bench/decode/run.sh [BUILD_DIR] [DIR]
#   BUILD_DIR holds the built `vododo` and `zof` (default: build beside src/);
#   DIR holds the benchmark inputs (default /tmp/vododo-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
dir=${2:-/tmp/vododo-bench}
runs=${RUNS:-7}
. "$here/../paired.sh"
require_tools "$build" vododo zof
require_inputs "$dir" text

scratch=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/vododo-decode.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
cp "$dir/text.txt" "$work/in/text.txt"
bytes=$(stat -c %s "$work/in/text.txt")
echo "packing $bytes bytes with method 1 and with gzip -9"
"$build/zof" -m1 --module="$build/vododo" -o "$work/text.sfx" -C "$work/in" text.txt >/dev/null
gzip -9 -c "$work/in/text.txt" >"$work/text.txt.gz"
sfx=$work/text.sfx
target=$work/out/text.txt

module_test() { time_in "$work" "$sfx" -y -t; }
gzip_test() { time_in "$work" gzip -t "$work/text.txt.gz"; }
module_extract() { rm -f "$target"; time_in "$work/out" "$sfx" -y -x -q; }
gzip_extract() { rm -f "$target"; time_in "$work" sh -c "gzip -dc '$work/text.txt.gz' > '$target'"; }

# Both must do the whole work, or the figures would time something else.
verdict=$(cd "$work" && "$sfx" -y -t </dev/null)
[[ $verdict == *"OK   "* ]] || { echo "the module's test failed" >&2; exit 1; }
module_extract >/dev/null
cmp -s "$work/in/text.txt" "$target" || { echo "the extracted file differs from the original" >&2; exit 1; }
gzip_extract >/dev/null
cmp -s "$work/in/text.txt" "$target" || { echo "gzip's output differs from the original" >&2; exit 1; }

# speed FILE: MB/s of the median wall time in FILE (one "wall cpu" line per run).
speed() { cut -d' ' -f1 "$1" | median | awk -v b="$bytes" '{ printf "%.0f MB/s\n", b / $1 / 1e6 }'; }
echo "text entry: $bytes bytes, $(stat -c %s "$sfx") in the self-extracting file, $(stat -c %s "$work/text.txt.gz") gzipped"
echo "test"
paired "$runs" "module -t" module_test "gzip -t" gzip_test 0.35
echo "module -t: $(speed "$work/a")"
echo "extract"
paired "$runs" "module -x" module_extract "gzip -dc" gzip_extract 0.5
echo "module -x: $(speed "$work/a")"
