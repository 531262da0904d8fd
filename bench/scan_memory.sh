#!/usr/bin/env bash
# Builds scan_memory and runs it: the peak memory of a scan per carved candidate and per FAT32
# entry, for 10,000 and 1,000,000 files of each kind (under a minute and about 150 MB of memory; the
# images, up to 550 MB, are made in TMPDIR and removed).
#
#   bash bench/scan_memory.sh [scan_memory options: --dir DIR --small N --large N --only raw|fat --keep]
#
# BUILD overrides the build folder (default build-bench; a folder already configured with
# -DKOVRINTA_BENCH=ON is used as it is).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
if ! grep -q '^KOVRINTA_BENCH:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$ROOT" -B "$BUILD" -DKOVRINTA_BENCH=ON -DKOVRINTA_TESTS=OFF -DKOVRINTA_UI=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target scan_memory >/dev/null
exec "$BUILD/bench/scan_memory" "$@"
