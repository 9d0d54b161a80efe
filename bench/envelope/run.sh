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
    "$root/src/envelope/scheme.cpp" "$root/src/pack/scheme_inverse.cpp" "$root"/src/encode/*.cpp \
    -o "$work/make_sealed"
sealed=$work/sealed.exe
"$work/make_sealed" "$module" "$sealed" "$megabytes"
chmod +x "$sealed"

# The check must pass, or the figure would time a failure.
if ! "$sealed" -l </dev/null | grep -q "Valid envelope!"; then
    echo "the sealed file does not verify" >&2
    exit 1
fi

. "$here/../paired.sh"
check() { time_in "$work" "$sealed" -l; }
digest() { time_in "$work" md5sum "$sealed"; }
echo "sealed file: $(stat -c %s "$sealed") bytes"
paired "$runs" "module -l" check "md5sum" digest 4
