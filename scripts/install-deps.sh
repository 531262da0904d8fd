#!/usr/bin/env bash
# Installs what the project needs from Debian's packages. Idempotent and non-interactive:
# packages already present are left alone, so a second run does nothing.
#   install-deps.sh          build dependencies and the tools the demo needs
#   install-deps.sh --test   also the file-system tools the oracle tests use, and the Windows check's
#                            cross-compiler, source-package tools and Wine
#   install-deps.sh --fuzz   also clang and its libFuzzer run-time (scripts/fuzz.sh)
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config git xz-utils
            libgtest-dev libgmock-dev libbenchmark-dev
            ntfs-3g-dev libjsoncpp-dev libcurl4-openssl-dev libtinyxml-dev
            zlib1g-dev libbz2-dev liblzma-dev
            qt6-base-dev qt6-svg-dev fonts-wqy-microhei
            dosfstools mtools libjpeg-turbo-progs python3)
test_pkgs=(exfatprogs ntfs-3g e2fsprogs xfsprogs btrfs-progs genisoimage xorriso
           jfsutils reiserfsprogs fdisk util-linux sleuthkit jq g++-mingw-w64-x86-64 parted exfat-fuse
           libz-mingw-w64-dev dpkg-dev wine wine64)
fuzz_pkgs=(clang libclang-rt-dev)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${test_pkgs[@]}"); fi
if [[ "${1:-}" == "--fuzz" ]]; then want+=("${fuzz_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#want[@]} packages present"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# A package Debian no longer carries must not stop the others: install what exists.
avail=()
for p in "${missing[@]}"; do
  cand=$(apt-cache policy "$p" 2>/dev/null | awk '/Candidate:/ {print $2}')
  if [[ -n "$cand" && "$cand" != "(none)" ]]; then avail+=("$p"); else echo "install-deps: $p is not available here, skipped"; fi
done
if ((${#avail[@]})); then
  $SUDO apt-get install -y -qq --no-install-recommends "${avail[@]}"
fi
