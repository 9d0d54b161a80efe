#!/bin/bash
# The module against an earlier build of it (say, the one before a change to
# its platform layer, or one whose program image is not packed: the start-up
# figure is then the cost of the unpacking), each inside a self-extracting
# file made by the same packer from the same input:
#   start-up    `-l` of a one-entry file, BATCH runs a sample (default 100),
#               RUNS samples each (default 11), paired A B A B ...
#   extraction  `-x -y` of the benchmark tree (bench/data/make_inputs.sh tree)
#               into an empty directory, RUNS times each, paired
#   peak memory the largest resident set of one `-l` and one `-x -y`, by GNU
#               time (/usr/bin/time -v)
# Figures are medians of whole-process wall and CPU time; the target ratio of
# the extraction is at most 1.05.
#
# Usage: bench/module/run.sh OTHER_BUILD_DIR [BUILD_DIR [DATA_DIR]]
#   OTHER_BUILD_DIR holds the other `vododo`; BUILD_DIR this `vododo` and the
#   `zof` that packs both (default: build beside src/); DATA_DIR the inputs
#   (default /tmp/vododo-bench, made when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
other=${1:?the other build directory}
build=${2:-$root/build}
data=${3:-/tmp/vododo-bench}
runs=${RUNS:-11}
batch=${BATCH:-100}
for tool in "$other/vododo" "$build/vododo" "$build/zof"; do
    [ -x "$tool" ] || { echo "no $tool: build it first" >&2; exit 1; }
done
if [ ! -x /usr/bin/time ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time
fi
[ -d "$data/tree" ] || "$root/bench/data/make_inputs.sh" "$data" tree

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/one" "$work/out.new" "$work/out.old"
printf 'one entry\n' >"$work/one/ONE.TXT"
for which in new old; do
    module=$build/vododo
    [ "$which" = old ] && module=$other/vododo
    "$build/zof" --module="$module" -o "$work/one.$which" -C "$work/one" ONE.TXT >/dev/null
    "$build/zof" --module="$module" -o "$work/tree.$which" -C "$data" tree >/dev/null
done

. "$here/../paired.sh"
list_batch() {  # $1: new or old
    time_in "$work" sh -c "i=0; while [ \$i -lt $batch ]; do \"$work/one.$1\" -l || exit 1; i=\$((i + 1)); done"
}
list_new() { list_batch new; }
list_old() { list_batch old; }
extract() {  # $1: new or old
    rm -rf "$work/out.$1"
    mkdir "$work/out.$1"
    time_in "$work/out.$1" "$work/tree.$1" -x -y
}
extract_new() { extract new; }
extract_old() { extract old; }

# Both extractions must give the tree back, or the figures time something else.
extract_new >/dev/null
extract_old >/dev/null
diff -r "$data/tree" "$work/out.new/tree" >/dev/null || { echo "this module's extraction differs" >&2; exit 1; }
diff -r "$data/tree" "$work/out.old/tree" >/dev/null || { echo "the other module's extraction differs" >&2; exit 1; }

echo "module sizes: this $(stat -c %s "$build/vododo") bytes, other $(stat -c %s "$other/vododo") bytes"
echo "start-up: $batch runs of -l a sample"
paired "$runs" "this" list_new "other" list_old 1
echo "extraction: $(du -sb "$data/tree" | cut -f1) bytes in $(find "$data/tree" -type f | wc -l) files"
paired "$runs" "this" extract_new "other" extract_old 1.05
peak() {  # sfx, directory, arguments...
    local sfx=$1 dir=$2
    shift 2
    (cd "$dir" && /usr/bin/time -v "$sfx" "$@" </dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
}
for which in new old; do
    rm -rf "$work/out.$which" && mkdir "$work/out.$which"
    label=this
    [ "$which" = old ] && label=other
    printf 'peak memory %-5s: -l %s KiB, -x -y %s KiB\n' "$label" "$(peak "$work/one.$which" "$work" -l)" \
        "$(peak "$work/tree.$which" "$work/out.$which" -x -y)"
done
