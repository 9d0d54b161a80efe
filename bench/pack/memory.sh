#!/bin/bash
# Peak memory of the packer, which should follow the files in flight and not
# the size of what it packs.
#
# Packed are the benchmark tree (bench/data/make_inputs.sh: /usr/include and
# five large binaries) with method 1, four copies of it side by side with
# method 1, and one file of 1.5 GiB (the text input repeated) stored with -m0,
# sealed and unsealed. Each run's peak resident memory and wall time come from
# GNU time (/usr/bin/time -v); printed is the median of RUNS runs (default 3)
# and, for the four copies, its ratio to the tree once. The packer runs JOBS
# threads (default 6). Inputs go to DIR (default /tmp/vododo-bench), the
# packed files to a temporary directory beside them, removed at the end.
#
# Usage: bench/pack/memory.sh [BUILD_DIR] [DIR]
#   BUILD_DIR holds the built `vododo` and `zof` (default: build beside src/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
dir=${2:-/tmp/vododo-bench}
runs=${RUNS:-3}
jobs=${JOBS:-6}
. "$here/../paired.sh"
require_tools "$build" vododo zof
require_gnu_time

require_inputs "$dir" tree text
if [ ! -d "$dir/tree4" ]; then
    mkdir -p "$dir/tree4.part"
    for i in 1 2 3 4; do cp -a "$dir/tree" "$dir/tree4.part/copy$i"; done
    mv "$dir/tree4.part" "$dir/tree4"
fi
big=$dir/big.txt size=$((1536 << 20))
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -ne "$size" ]; then
    rm -f "$big"
    while [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -lt "$size" ]; do cat "$dir/text.txt" >>"$big"; done
    truncate -s "$size" "$big"
fi

work=$(mktemp -d "$dir/pack-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

# "peak_kB seconds" of one run of zof with the arguments.
measure() {
    local report
    report=$( { /usr/bin/time -v "$build/zof" --module="$build/vododo" -q -f -j"$jobs" \
                  -o "$work/out.sfx" "$@" >/dev/null; } 2>&1 )
    rm -f "$work/out.sfx"
    awk -F': ' '/Maximum resident set size/ { peak = $2 }
                /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                                           for (i = 1; i <= n; i++) s = s * 60 + t[i] }
                END { print peak, s }' <<<"$report"
}

# Median peak (MiB) and median seconds of RUNS runs.
median_of() {
    local i runs_out peak secs
    runs_out=$(for ((i = 0; i < runs; i++)); do measure "$@"; done)
    peak=$(cut -d' ' -f1 <<<"$runs_out" | sort -n | sed -n "$(((runs + 1) / 2))p")
    secs=$(cut -d' ' -f2 <<<"$runs_out" | sort -n | sed -n "$(((runs + 1) / 2))p")
    awk -v p="$peak" -v s="$secs" 'BEGIN { printf "%.1f %.2f\n", p / 1024, s }'
}

printf '%-34s %10s %9s\n' "packed" "peak (MiB)" "wall (s)"
read -r once once_s < <(median_of -C "$dir" tree)
printf '%-34s %10s %9s\n' "tree, method 1" "$once" "$once_s"
read -r four four_s < <(median_of -C "$dir" tree4)
printf '%-34s %10s %9s   %.3f x the tree once\n' "four copies of the tree, method 1" "$four" \
    "$four_s" "$(awk -v a="$four" -v b="$once" 'BEGIN { print a / b }')"
read -r stored stored_s < <(median_of -m0 -C "$dir" big.txt)
printf '%-34s %10s %9s\n' "1.5 GiB file, -m0" "$stored" "$stored_s"
read -r sealed sealed_s < <(median_of -m0 --seal "benchmark" -C "$dir" big.txt)
printf '%-34s %10s %9s\n' "1.5 GiB file, -m0, sealed" "$sealed" "$sealed_s"
