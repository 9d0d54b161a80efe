#!/usr/bin/env bash
# The main job: build, pack sample/ into a self-extracting file, run it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
out=build/demo
rm -rf "$out" && mkdir -p "$out"
build/zof --force -c "VODODO sample archive" -o "$out/sample.exe" -C sample .
echo "== packed $out/sample.exe ($(stat -c %s "$out/sample.exe") bytes); listing it:"
"$out/sample.exe" -v </dev/null
echo "== extracting it into $out/extracted/:"
mkdir -p "$out/extracted"
(cd "$out/extracted" && ../sample.exe -x -y </dev/null)
diff -r sample "$out/extracted" && echo "== extracted files are identical to sample/"
