#!/usr/bin/env bash
# A fuzzing campaign over the whole pass: builds the target with
# afl-clang-fast++ under AddressSanitizer and UBSan, makes the seeds with the
# packer's code, and runs INSTANCES fuzzers for MINUTES minutes. Run again on
# the same OUT_DIR to resume.
#   tests/fuzz/run_campaign.sh BUILD_DIR OUT_DIR [MINUTES [INSTANCES]]
# Findings land in OUT_DIR/*/crashes and */hangs; replay one with
#   BUILD_DIR/tests/fuzz/fuzz_pass FILE
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
out=${2:?output directory}
minutes=${3:-30}
instances=${4:-4}

if ! command -v afl-fuzz >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq afl++
fi
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVODODO_FUZZ=ON -DVODODO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_pass

# The core pattern and the CPU governor belong to the machine: left alone.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
seeds="$build/tests/fuzz/seeds"
input="$seeds"
[ -d "$out/main/queue" ] && input=-
mkdir -p "$out"
pids=()
for i in $(seq 1 "$instances"); do
  if [ "$i" -eq 1 ]; then role=(-M main); else role=(-S "s$i"); fi
  timeout --signal=INT "${minutes}m" afl-fuzz -i "$input" -o "$out" "${role[@]}" -m none -t 20000 \
      -x "$src/tests/fuzz/zof.dict" -- "$build/tests/fuzz/fuzz_pass" >"$out/log.$i" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
afl-whatsup -s "$out" || true
