#!/usr/bin/env bash
# A fuzzing campaign over the whole pass: builds the target with
# afl-clang-fast++ (the main instance and one more under AddressSanitizer and
# UBSan, the others without, for speed: every input they find is run by the
# sanitized ones too), makes the seeds with the packer's code, and runs
# INSTANCES fuzzers for MINUTES minutes. Further directories of inputs (an
# earlier campaign's queues, say) join the seeds. Run again on the same
# OUT_DIR to resume.
#   tests/fuzz/run_campaign.sh BUILD_DIR OUT_DIR [MINUTES [INSTANCES [INPUT_DIR...]]]
# Findings land in OUT_DIR/*/crashes and */hangs; replay one with
#   BUILD_DIR/tests/fuzz/fuzz_pass FILE
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
out=${2:?output directory}
minutes=${3:-30}
instances=${4:-4}
shift $(( $# < 4 ? $# : 4 ))

if ! command -v afl-fuzz >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq afl++
fi
configure() {  # build dir, sanitizers ON/OFF
  CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$src" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVODODO_FUZZ=ON -DVODODO_FUZZ_SANITIZE="$2" -DVODODO_TESTS=OFF >/dev/null
  cmake --build "$1" -j"$(nproc)" --target fuzz_pass >/dev/null 2>&1
}
configure "$build" ON
configure "$build/plain" OFF

# The core pattern and the CPU governor belong to the machine: left alone.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
mkdir -p "$out"
input=-
if [ ! -d "$out/main/queue" ]; then
  input="$out/.input"
  rm -rf "$input"
  mkdir -p "$input"
  cp "$build/tests/fuzz/seeds/"*.zof "$input/"
  n=0
  for dir in "$@"; do
    while read -r f; do
      n=$((n + 1))
      cp "$f" "$input/extra_$n"
    done < <(find "$dir" -type f -name 'id:*' -size -64k)
  done
fi
pids=()
for i in $(seq 1 "$instances"); do
  target="$build/plain/tests/fuzz/fuzz_pass"
  [ "$i" -le 2 ] && target="$build/tests/fuzz/fuzz_pass"
  if [ "$i" -eq 1 ]; then role=(-M main); else role=(-S "s$i"); fi
  timeout --signal=INT "${minutes}m" afl-fuzz -i "$input" -o "$out" "${role[@]}" -m none -t 20000 \
      -x "$src/tests/fuzz/zof.dict" -- "$target" >"$out/log.$i" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
afl-whatsup -s "$out" || true
