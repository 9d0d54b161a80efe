#!/bin/bash
# Assembles the codec benchmark corpus (about 225 MB) from Debian packages:
#   DIR/src  a part of the Linux 6.1 tree of linux-source-6.1 (Documentation,
#            include, kernel, mm, fs, net, lib, arch/x86): ~21400 files, ~192 MB
#   DIR/bin  the ELF executables and libraries of coreutils, binutils,
#            perl-base and python3.11-minimal: ~140 files, ~32 MB
# Usage: make_corpus.sh [DIR]   (default /tmp/zof-codec-corpus; needs root for apt-get)
set -euo pipefail
dir=${1:-/tmp/zof-codec-corpus}
packages=(coreutils binutils-x86-64-linux-gnu perl-base python3.11-minimal)

missing=()
for p in linux-source-6.1 "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

rm -rf "$dir"
mkdir -p "$dir/src" "$dir/bin"
tar xJf /usr/src/linux-source-6.1.tar.xz -C "$dir/src" --strip-components=1 \
    linux-source-6.1/Documentation linux-source-6.1/include linux-source-6.1/kernel \
    linux-source-6.1/mm linux-source-6.1/fs linux-source-6.1/net linux-source-6.1/lib \
    linux-source-6.1/arch/x86
# Links inside the tree would be packed as what they point to, or refused.
find "$dir/src" -type l -delete

for p in "${packages[@]}"; do
    mkdir -p "$dir/bin/$p"
    dpkg -L "$p" | while read -r f; do
        if [ -f "$f" ] && [ ! -L "$f" ] && [ "$(head -c4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then
            cp "$f" "$dir/bin/$p/"
        fi
    done
done

echo "linux-source-6.1 $(dpkg-query -W -f='${Version}' linux-source-6.1)"
for p in "${packages[@]}"; do echo "$p $(dpkg-query -W -f='${Version}' "$p")"; done
echo "$(find "$dir" -type f | wc -l) files, $(find "$dir" -type f -printf '%s\n' | awk '{s+=$1} END {print s}') bytes in $dir"
