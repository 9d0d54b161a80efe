#!/bin/bash
# The module's envelope check against md5sum over the same sealed file.
#
# A sealed self-extracting file is made around one stored entry of
# pseudo-random bytes (MEGABYTES, default 200) with the packer's own writer and
# sealer; the module then lists it (-l: the listing seeks over the entry, so
# the time is the check's digest of every byte in front of the envelope).
# Both commands run RUNS times (default 5) in turn, A B A B ..., after one
# warm-up each; the medians of whole-process CPU time (user + system) and of
# wall time are printed with their ratios.
#
# Usage: bench/envelope/run.sh [BUILD_DIR] [MEGABYTES]
#   BUILD_DIR holds the built module `vododo` (default: build beside src/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
megabytes=${2:-200}
runs=${RUNS:-5}
module=$build/vododo
[ -x "$module" ] || { echo "no module at $module: build the project first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -no-pie -I"$root/src" "$here/make_sealed.cpp" \
    "$root/src/pack/archive_writer.cpp" "$root/src/pack/seal.cpp" "$root/src/archive/crc32.cpp" \
    "$root/src/envelope/scheme.cpp" "$root/src/envelope/scheme_inverse.cpp" -o "$work/make_sealed"
sealed=$work/sealed.exe
"$work/make_sealed" "$module" "$sealed" "$megabytes"
chmod +x "$sealed"

# The check must pass, or the figure would time a failure.
if ! "$sealed" -l </dev/null | grep -q "Valid envelope!"; then
    echo "the sealed file does not verify" >&2
    exit 1
fi

# Prints "wall cpu" in seconds for one run of the command.
time_once() {
    /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" </dev/null >/dev/null
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

time_once "$sealed" -l >/dev/null
time_once md5sum "$sealed" >/dev/null
: >"$work/a"
: >"$work/b"
for _ in $(seq "$runs"); do
    time_once "$sealed" -l >>"$work/a"
    time_once md5sum "$sealed" >>"$work/b"
done

a_wall=$(cut -d' ' -f1 "$work/a" | median)
a_cpu=$(cut -d' ' -f2 "$work/a" | median)
b_wall=$(cut -d' ' -f1 "$work/b" | median)
b_cpu=$(cut -d' ' -f2 "$work/b" | median)
size=$(stat -c %s "$sealed")
echo "sealed file: $size bytes; medians of $runs runs"
printf 'module -l : wall %6.3f s  cpu %6.3f s\n' "$a_wall" "$a_cpu"
printf 'md5sum    : wall %6.3f s  cpu %6.3f s\n' "$b_wall" "$b_cpu"
awk -v aw="$a_wall" -v ac="$a_cpu" -v bw="$b_wall" -v bc="$b_cpu" \
    'BEGIN { printf "ratio     : wall %.2f  cpu %.2f  (target: at most 4)\n", aw / bw, ac / bc }'
