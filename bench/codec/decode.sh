#!/bin/bash
# Decoding speed and the module's peak memory, on the files size.sh packed:
#   t: the module's -t against gzip -t and unzip -t, cat to /dev/null the floor
#   x: the module's -x against gzip -d to one file and unzip, cat to one file the floor
source "$(dirname "$0")/common.sh"
for f in m1.exe m2.exe m3.exe all9.gz all.zip; do
    [ -f "$WORK/$f" ] || { echo "no $WORK/$f: run size.sh first" >&2; exit 1; }
done
out=$WORK/out
echo "corpus: $FILES files, $BYTES bytes; median of $RUNS runs (wall seconds, peak memory)"

echo "test"
for m in 1 2 3; do timed "module -t (method $m)" "$WORK/m$m.exe" -t -y; done
timed "gzip -t (-9 file)" gzip -t "$WORK/all9.gz"
timed "unzip -t (-9 file)" unzip -tq "$WORK/all.zip"
timed "cat > /dev/null" sh -c "tr '\n' '\0' < '$LIST' | xargs -0 cat > /dev/null"

echo "extract"
PREPARE="rm -rf '$out'; mkdir -p '$out'"
for m in 1 2 3; do timed "module -x (method $m)" sh -c "cd '$out' && exec '$WORK/m$m.exe' -x -y"; done
timed "gzip -d to a file (-9 file)" sh -c "gzip -d -c '$WORK/all9.gz' > '$out/all'"
timed "unzip (-9 file)" unzip -q -o "$WORK/all.zip" -d "$out"
timed "cat to a file" sh -c "tr '\n' '\0' < '$LIST' | xargs -0 cat > '$out/all'"
PREPARE=
rm -rf "$out"
