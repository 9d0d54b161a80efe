#!/bin/bash
# Packed size and packing time: zof's methods 1 to 3 against gzip -9/-6/-1
# (each file compressed on its own, as zof compresses each entry) and zip -9.
# "data" is the compressed data alone: the entries' packed bytes for zof (the
# module's listing total), the deflate streams for gzip (each member less its
# 18 bytes of header and trailer). "whole" is the file each tool writes.
source "$(dirname "$0")/common.sh"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a / b}'; }

echo "corpus: $FILES files, $BYTES bytes"
echo "packing time (median of $RUNS)"
for m in 1 2 3; do
    timed "zof -m$m -j1" "$ZOF" -m$m -j1 -q -f -o "$WORK/m$m.exe" src bin
done
timed "zof -m3 (one job per processor)" "$ZOF" -m3 -q -f -o "$WORK/m3.exe" src bin
for l in 9 6 1; do
    timed "gzip -$l" sh -c "tr '\n' '\0' < '$LIST' | xargs -0 gzip -$l -n -c > '$WORK/all$l.gz'"
done
timed "zip -9" sh -c "rm -f '$WORK/all.zip'; zip -9 -q -X -r '$WORK/all.zip' src bin"

echo
echo "sizes"
printf '%-10s %12s %12s %8s\n' tool whole data data/orig
declare -A data
for m in 1 2 3; do
    whole=$(stat -c %s "$WORK/m$m.exe")
    data[m$m]=$("$WORK/m$m.exe" -l </dev/null | awk '/ files / {n = $4} END {print n}')
    printf '%-10s %12d %12d %8.4f\n' "zof -m$m" "$whole" "${data[m$m]}" "$(ratio "${data[m$m]}" "$BYTES")"
done
for l in 9 6 1; do
    whole=$(stat -c %s "$WORK/all$l.gz")
    data[g$l]=$((whole - 18 * FILES))
    printf '%-10s %12d %12d %8.4f\n' "gzip -$l" "$whole" "${data[g$l]}" "$(ratio "${data[g$l]}" "$BYTES")"
done
printf '%-10s %12d\n' "zip -9" "$(stat -c %s "$WORK/all.zip")"

echo
echo "ratios of the compressed data"
printf 'zof -m1 / gzip -9 = %.4f   (target at most 0.97)\n' "$(ratio "${data[m1]}" "${data[g9]}")"
printf 'zof -m2 / gzip -6 = %.4f   (target at most 1)\n' "$(ratio "${data[m2]}" "${data[g6]}")"
printf 'zof -m3 / gzip -1 = %.4f\n' "$(ratio "${data[m3]}" "${data[g1]}")"
printf 'zof -m1 / zip -9 (whole files, module included) = %.4f\n' \
    "$(ratio "$(stat -c %s "$WORK/m1.exe")" "$(stat -c %s "$WORK/all.zip")")"
