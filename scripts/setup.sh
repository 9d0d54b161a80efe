#!/usr/bin/env bash
# Installs what the build needs (nothing when it is there), then configures
# and builds into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

# linux-source-6.1 carries nolibc, the product's start code and system calls;
# tzdata the zone files the local-time rules are tested against; liblzma-dev
# the solid mode's encoder.
packages=(cmake make g++ gcc binutils googletest libgtest-dev linux-source-6.1 tzdata liblzma-dev)
# On x86-64 the build makes the aarch64 and riscv64 modules too, with
# Debian's cross compilers, and the tests run them under qemu-user. They are
# not needed for the native module: where one cannot be installed the build
# says so and makes the others alone.
cross=()
[ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] &&
  cross=(g++-aarch64-linux-gnu g++-riscv64-linux-gnu qemu-user-static)
missing=()
for p in "${packages[@]}" "${cross[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  needed=()
  for p in "${missing[@]}"; do
    [[ " ${cross[*]} " == *" $p "* ]] || needed+=("$p")
  done
  [ ${#needed[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${needed[@]}"
  for p in "${cross[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$p" ||
      echo "setup: $p could not be installed: the build goes on without the module or the suites that need it" >&2
  done
fi

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
