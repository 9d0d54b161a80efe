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
for tool in vododo zof; do
    [ -x "$build/$tool" ] || { echo "no $tool in $build: build the project first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
head -c "$((megabytes * 1048576))" /dev/urandom >"$work/in/big.bin"
"$build/zof" -m0 --module="$build/vododo" -o "$work/big.sfx" -C "$work/in" big.bin >/dev/null
sfx=$work/big.sfx
target=$work/out/big.bin

# Prints "wall cpu" in seconds for one run of the command, in DIR.
time_once() {
    local dir=$1
    shift
    rm -f "$target"
    (cd "$dir" && /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" </dev/null >/dev/null)
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/t"
}
extract() { time_once "$work/out" "$sfx" -x -y; }
copy() { time_once "$work" cp "$work/in/big.bin" "$target"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The extraction must be whole, or the figure would time something else.
extract >/dev/null
cmp -s "$work/in/big.bin" "$target" || { echo "the extracted file differs from the original" >&2; exit 1; }
copy >/dev/null
: >"$work/a"
: >"$work/b"
: >"$work/r"
for _ in $(seq "$runs"); do
    a=$(extract)
    b=$(copy)
    echo "$a" >>"$work/a"
    echo "$b" >>"$work/b"
    awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/r"
done

a_wall=$(cut -d' ' -f1 "$work/a" | median)
a_cpu=$(cut -d' ' -f2 "$work/a" | median)
b_wall=$(cut -d' ' -f1 "$work/b" | median)
b_cpu=$(cut -d' ' -f2 "$work/b" | median)
pair=$(median <"$work/r")
echo "stored entry: $((megabytes * 1048576)) bytes; medians of $runs runs"
printf 'module -x : wall %6.3f s  cpu %6.3f s\n' "$a_wall" "$a_cpu"
printf 'cp        : wall %6.3f s  cpu %6.3f s\n' "$b_wall" "$b_cpu"
awk -v aw="$a_wall" -v ac="$a_cpu" -v bw="$b_wall" -v bc="$b_cpu" -v p="$pair" \
    'BEGIN { printf "ratio     : wall %.2f (pairwise %.2f)  cpu %.2f  (target: at most 1.3)\n", aw / bw, p, ac / bc }'
