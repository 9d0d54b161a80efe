#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once as shipped (build/),
# once more with AddressSanitizer and UndefinedBehaviorSanitizer on everything
# (build-asan/, where the tests run the module through the test entry and
# replay the fuzzing seeds), and the packer alone with ThreadSanitizer for its
# tests on several threads (build-tsan/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
BUILD_DIR=build-asan scripts/setup.sh -DVODODO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
BUILD_DIR=build-tsan scripts/setup.sh -DVODODO_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)"
