#!/usr/bin/env bash
# NTFS listing at scale: a volume of 50,000 files in 1,000 folders with 5,000 of the files deleted,
# listed by the file-system stage (deleted-record scan + directory walk) and by The Sleuth Kit's
# `fls -r -p`, each the best of three runs with the image in the page cache.
#
#   bash bench/ntfs_listing.sh            # FILES, DIRS, DELETED, SIZE_MB, ROUNDS, BUILD, WORK override
#
# Needs: cmake, g++, pkg-config, ntfs-3g-dev, ntfs-3g (mkntfs), sleuthkit (fls).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
WORK=${WORK:-$BUILD/ntfs-listing}
FILES=${FILES:-50000}
DIRS=${DIRS:-1000}
DELETED=${DELETED:-5000}
SIZE_MB=${SIZE_MB:-1024}
ROUNDS=${ROUNDS:-3}
export PATH="$PATH:/sbin:/usr/sbin"
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

for tool in cmake g++ pkg-config mkntfs fls; do
  command -v "$tool" >/dev/null || { echo "ntfs_listing: $tool is missing" >&2; exit 1; }
done
mkdir -p "$WORK"

# The engine library, and the two small programs of this benchmark.
# A build folder that is already configured is used as it is (a test build's libraries will do).
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKOVRINTA_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target kv_fs >/dev/null
NTFS_FLAGS=$(pkg-config --cflags --libs libntfs-3g)
g++ -O2 -std=c++20 "$ROOT/bench/ntfs/ntfs_make_volume.cpp" $NTFS_FLAGS -o "$WORK/ntfs_make_volume"
g++ -O2 -std=c++20 -I"$ROOT/src" "$ROOT/bench/ntfs/ntfs_list_volume.cpp" \
  "$BUILD/libkv_fs.a" "$BUILD/libkv_carve.a" "$BUILD/libkv_partition.a" "$BUILD/libkv_disk.a" \
  $NTFS_FLAGS -lpthread -o "$WORK/ntfs_list_volume"

# The volume, made once per parameter set.
IMAGE="$WORK/ntfs-${FILES}-${DIRS}-${DELETED}.img"
if [ ! -s "$IMAGE.done" ]; then
  rm -f "$IMAGE" "$IMAGE.done"
  truncate -s "${SIZE_MB}M" "$IMAGE"
  mkntfs -F -f -q -c 4096 -s 512 -p 0 -H 0 -S 0 -L bench "$IMAGE" 2>/dev/null
  start=$(now)
  "$WORK/ntfs_make_volume" "$IMAGE" "$FILES" "$DIRS" "$DELETED" > "$IMAGE.done"
  echo "made $(cat "$IMAGE.done") in $(calc "$(now) - $start") s"
fi

# Warm the page cache, then time.
cat "$IMAGE" > /dev/null
ours=$("$WORK/ntfs_list_volume" "$IMAGE" "$ROUNDS")
best_fls=""
for _ in $(seq "$ROUNDS"); do
  start=$(now)
  fls -r -p "$IMAGE" > "$WORK/fls.txt"
  t=$(calc "$(now) - $start")
  if [ -z "$best_fls" ] || [ "$(calc "($t < $best_fls) ? 1 : 0")" = 1 ]; then best_fls=$t; fi
done
fls_entries=$(wc -l < "$WORK/fls.txt")
fls_deleted=$(grep -c '^[^ ]* \*' "$WORK/fls.txt" || true)

read -r _ entries _ live _ deleted _ seconds <<< "$ours"
printf '%-28s %10s %10s %10s %10s\n' "lister" "entries" "live" "deleted" "seconds"
printf '%-28s %10s %10s %10s %10.3f\n' "kovrinta (scan + walk)" "$entries" "$live" "$deleted" "$seconds"
printf '%-28s %10s %10s %10s %10.3f\n' "fls -r -p" "$fls_entries" "-" "$fls_deleted" "$best_fls"
printf 'ratio kovrinta / fls: %.2f\n' "$(calc "$seconds / $best_fls")"
