#!/usr/bin/env bash
# Line coverage of the module's code reached by a set of fuzzing inputs (a
# campaign's queues, or the seeds): builds the target with gcc --coverage,
# replays every input without the chroot, and prints gcov's line counts.
#   tests/fuzz/coverage.sh BUILD_DIR INPUT_DIR...
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
shift
CC=gcc CXX=g++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVODODO_FUZZ=ON -DVODODO_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_pass >/dev/null 2>&1
find "$build" -name '*.gcda' -delete
[ $# -eq 0 ] && set -- "$build/tests/fuzz/seeds"
find "$@" -mindepth 1 -name '.*' -prune -o -type f ! -name README.txt -print0 |
    xargs -0 -n 200 env FUZZ_NO_CHROOT=1 "$build/tests/fuzz/fuzz_pass" |
    awk '/ passed, / { n += $1 } END { print n " inputs replayed" }'
cd "$build/CMakeFiles/vododo_core.dir"
gcov -n $(find . -name '*.gcda') 2>/dev/null |
    awk -v root="$src/" '
        /^File / { file = $2; gsub("\047", "", file); sub(root, "", file); next }
        /^Lines executed:/ && file ~ /^src\// {
            split($2, a, ":"); pct = a[2]; sub("%", "", pct); n = $4
            hit = pct * n / 100; total += n; covered += hit
            printf "%-34s %6.2f%% of %d lines\n", file, pct, n; file = "" }
        END { printf "%-34s %6.2f%% of %d lines\n", "module total", 100 * covered / total, total }'
