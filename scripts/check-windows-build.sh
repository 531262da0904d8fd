#!/usr/bin/env bash
# Cross-compiles the disk layer (with its Windows back end) with mingw-w64 so it keeps compiling.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=""
for c in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
done
if [[ -z "$cxx" ]]; then echo "check-windows-build: no mingw-w64 compiler" >&2; exit 1; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in src/disk/*.cpp; do
  case "$f" in *disk_posix.cpp) continue ;; esac
  "$cxx" -std=c++20 -Wall -Wextra -Werror -Isrc -c "$f" -o "$out/$(basename "$f" .cpp).o"
done
echo "check-windows-build: src/disk compiles for Windows with $cxx"
