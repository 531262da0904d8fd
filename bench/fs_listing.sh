#!/usr/bin/env bash
# FAT32 or exFAT listing at scale: a volume of 50,000 files in 1,000 folders (long names, 5,000 of the
# files deleted one by one and 20 whole folders of several clusters deleted), listed by the file-system
# stage and by The Sleuth Kit's `fls -r -p`, each the best of three runs with the image in the page
# cache. When the command line is built it is timed too (`kovrinta scan IMAGE --stage fs --json`).
# FAT32 volumes are made by mtools (mdel, mdeltree); exFAT ones by mkfs.exfat and filled through the
# exFAT FUSE driver on a loop device (root), which deletes as the volume's own system does.
#
#   bash bench/fs_listing.sh            # FS (fat32|exfat), FILES, DIRS, DELETED, DELETED_DIRS, SIZE_MB,
#   FS=exfat bash bench/fs_listing.sh   # ROUNDS, BUILD, WORK override
#
# Every deleted file is non-empty and nothing is written after the deletions, so every one of them
# should be listed with its path: the closing lines count them next to what fls lists.
#
# Needs: cmake, g++, sleuthkit (fls); FAT32: mtools (mformat, mcopy, mdel, mdeltree); exFAT: exfatprogs,
# exfat-fuse, losetup and root.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
WORK=${WORK:-$BUILD/fs-listing}
FILES=${FILES:-50000}
DIRS=${DIRS:-1000}
DELETED=${DELETED:-5000}
DELETED_DIRS=${DELETED_DIRS:-20}
SIZE_MB=${SIZE_MB:-1024}
ROUNDS=${ROUNDS:-3}
FS=${FS:-fat32}
export MTOOLS_SKIP_CHECK=1
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
best_of() { # best_of OUTFILE COMMAND...: the best wall time of ROUNDS runs
  local out=$1 best="" t start
  shift
  for _ in $(seq "$ROUNDS"); do
    start=$(now)
    "$@" > "$out"
    t=$(calc "$(now) - $start")
    if [ -z "$best" ] || [ "$(calc "($t < $best) ? 1 : 0")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

case "$FS" in
  fat32) tools="mformat mcopy mdel mdeltree" ;;
  exfat) tools="mkfs.exfat mount.exfat-fuse losetup" ;;
  *) echo "fs_listing: FS is fat32 or exfat" >&2; exit 1 ;;
esac
for tool in cmake g++ fls $tools; do
  command -v "$tool" >/dev/null || { echo "fs_listing: $tool is missing" >&2; exit 1; }
done
mkdir -p "$WORK"

# The engine libraries and the small lister of this benchmark.
# A build folder that is already configured is used as it is (a test build's libraries will do).
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKOVRINTA_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target kv_fs >/dev/null
g++ -O2 -std=c++20 -I"$ROOT/src" "$ROOT/bench/fat/fat_list_volume.cpp" \
  "$BUILD/libkv_fs.a" "$BUILD/libkv_carve.a" "$BUILD/libkv_partition.a" "$BUILD/libkv_disk.a" \
  $(pkg-config --libs libntfs-3g) -lpthread -o "$WORK/fat_list_volume"

# The volume, made once per parameter set: DIRS folders of FILES/DIRS files each, then every
# (FILES/DELETED)-th file deleted.
IMAGE="$WORK/$FS-${FILES}-${DIRS}-${DELETED}-${DELETED_DIRS}.img"
if [ ! -s "$IMAGE.done" ]; then
  rm -rf "$IMAGE" "$IMAGE.done" "$WORK/tree"
  start=$(now)
  per_dir=$(( FILES / DIRS ))
  step=$(( DELETED > 0 ? FILES / DELETED : 0 ))
  dir_step=$(( DELETED_DIRS > 0 ? DIRS / DELETED_DIRS : 0 ))
  mkdir -p "$WORK/tree"
  : > "$WORK/to-delete"
  : > "$WORK/dirs-to-delete"
  n=0
  dn=0
  for d in $(seq -f '%04g' 1 "$DIRS"); do
    dir="$WORK/tree/folder $d of the listing benchmark"
    mkdir -p "$dir"
    dn=$(( dn + 1 ))
    whole=0
    if [ "$dir_step" -gt 0 ] && [ $(( dn % dir_step )) -eq 0 ]; then
      whole=1
      printf '::/folder %s of the listing benchmark\n' "$d" >> "$WORK/dirs-to-delete"
    fi
    for f in $(seq -f '%03g' 1 "$per_dir"); do
      name="$f document of folder $d, listing benchmark.txt"
      printf 'file %s/%s\n' "$d" "$f" > "$dir/$name"
      n=$(( n + 1 ))
      if [ "$whole" = 0 ] && [ "$step" -gt 0 ] && [ $(( n % step )) -eq 0 ]; then
        printf '::/folder %s of the listing benchmark/%s\n' "$d" "$name" >> "$WORK/to-delete"
      fi
    done
  done
  truncate -s "${SIZE_MB}M" "$IMAGE"
  if [ "$FS" = fat32 ]; then
    mformat -i "$IMAGE" -F -c 8 -v BENCH ::
    mcopy -i "$IMAGE" -s "$WORK"/tree/* ::
    if [ -s "$WORK/to-delete" ]; then
      tr '\n' '\0' < "$WORK/to-delete" | xargs -0 -n 500 mdel -i "$IMAGE"
    fi
    if [ -s "$WORK/dirs-to-delete" ]; then
      tr '\n' '\0' < "$WORK/dirs-to-delete" | xargs -0 -n 50 mdeltree -i "$IMAGE"
    fi
  else
    mkfs.exfat -c 4K -L BENCH "$IMAGE" > /dev/null
    loop=$(losetup -f --show "$IMAGE")
    mkdir -p "$WORK/mnt"
    mount.exfat-fuse "$loop" "$WORK/mnt"
    cp -r "$WORK"/tree/* "$WORK/mnt/"
    sed "s|^::/|$WORK/mnt/|" "$WORK/to-delete" | tr '\n' '\0' | xargs -0 -r rm -f
    sed "s|^::/|$WORK/mnt/|" "$WORK/dirs-to-delete" | tr '\n' '\0' | xargs -0 -r rm -rf
    umount "$WORK/mnt"
    losetup -d "$loop"
  fi
  rm -rf "$WORK/tree"
  expected=$(( $(wc -l < "$WORK/to-delete") + $(wc -l < "$WORK/dirs-to-delete") * per_dir ))
  echo "$expected" > "$IMAGE.expected"
  echo "$FILES files in $DIRS folders, $(wc -l < "$WORK/to-delete") deleted one by one, $(wc -l < "$WORK/dirs-to-delete") folders deleted whole" > "$IMAGE.done"
  echo "made $(cat "$IMAGE.done") in $(calc "$(now) - $start") s"
fi

# Warm the page cache, then time.
cat "$IMAGE" > /dev/null
ours=$("$WORK/fat_list_volume" "$IMAGE" "$ROUNDS")
read -r _ entries _ live _ deleted _ seconds <<< "$ours"
best_fls=$(best_of "$WORK/fls.txt" fls -r -p "$IMAGE")
fls_files=$(grep -c '^r/r' "$WORK/fls.txt" || true)
fls_deleted=$(grep -c '^r/r \*' "$WORK/fls.txt" || true)

printf '%-34s %10s %10s %10s\n' "lister" "files" "deleted" "seconds"
printf '%-34s %10s %10s %10.3f\n' "kovrinta filesystem_stage" "$entries" "$deleted" "$seconds"
CLI="$BUILD/kovrinta"
if cmake --build "$BUILD" -j2 --target kovrinta >/dev/null 2>&1 && "$CLI" scan "$IMAGE" --stage fs --json --quiet > "$WORK/cli.txt" 2>/dev/null; then
  best_cli=$(best_of "$WORK/cli.txt" "$CLI" scan "$IMAGE" --stage fs --json --quiet)
  printf '%-34s %10s %10s %10.3f\n' "kovrinta scan --stage fs --json" "$(grep -c '"stage":"fs"' "$WORK/cli.txt" || true)" \
    "$(grep -c '"deleted":true' "$WORK/cli.txt" || true)" "$best_cli"
fi
printf '%-34s %10s %10s %10.3f\n' "fls -r -p" "$fls_files" "$fls_deleted" "$best_fls"
printf 'ratio kovrinta / fls: %.2f\n' "$(calc "$seconds / $best_fls")"

# Deleted files: all of them are non-empty and their clusters are free.
expected=$(cat "$IMAGE.expected")
fls_in_place=$(grep '^r/r \*' "$WORK/fls.txt" | grep -vc 'OrphanFiles' || true)
echo "deleted files expected: $expected; listed with their path by kovrinta: $deleted; by fls: $fls_in_place (+$(( fls_deleted - fls_in_place )) orphans without their folder)"
if [ -s "$WORK/cli.txt" ]; then
  cli_deleted=$(grep '"deleted":true' "$WORK/cli.txt" | grep -v '"size":0,' | grep -c '"path":"/folder ' || true)
  echo "kovrinta scan: $cli_deleted deleted non-empty files listed under their folder"
fi

# Export: every listed file, live and deleted, copied out by `kovrinta recover`; each one holds the
# line written into it ("file FOLDER/NUMBER"), so its content is checked against its path.
if [ -x "$CLI" ] && [ "${EXPORT:-1}" = 1 ]; then
  rm -rf "$WORK/out"
  start=$(now)
  "$CLI" recover "$IMAGE" --stage fs --out "$WORK/out" --quiet > /dev/null || true
  seconds=$(calc "$(now) - $start")
  python3 - "$WORK/out" "$seconds" <<'PY'
import os, re, sys
good = bad = 0
pattern = re.compile(r"folder (\d+) of the listing benchmark/(\d+) document of folder \d+, listing benchmark\.txt$")
for top, _, names in os.walk(sys.argv[1]):
    for n in names:
        m = pattern.search(os.path.join(top, n))
        if not m:
            continue
        with open(os.path.join(top, n), "rb") as f:
            if f.read() == ("file %s/%s\n" % m.groups()).encode():
                good += 1
            else:
                bad += 1
print("exported by kovrinta recover in %.1f s: %d files byte-exact, %d with other content" % (float(sys.argv[2]), good, bad))
PY
  rm -rf "$WORK/out"
fi
