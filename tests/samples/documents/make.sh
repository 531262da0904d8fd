#!/usr/bin/env bash
# Regenerates the samples of the document and file-system members. Run by hand; the tests only read
# the files it leaves here.
set -euo pipefail
cd "$(dirname "$0")"
export SOURCE_DATE_EPOCH=1700000000 E2FSPROGS_FAKE_TIME=1700000000
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ext2 and ext4 file systems with 1 KiB blocks, a directory and a file in each.
mkdir -p "$tmp/root/docs"
printf 'hello from the sample file system\n' > "$tmp/root/docs/note.txt"
mkfs.ext2 -q -F -b 1024 -U 11111111-2222-3333-4444-555555555555 -E hash_seed=11111111-2222-3333-4444-555555555555 \
  -d "$tmp/root" ext2.fs 128
mkfs.ext4 -q -F -b 1024 -O ^has_journal -U 11111111-2222-3333-4444-555555555556 \
  -E hash_seed=11111111-2222-3333-4444-555555555556 -d "$tmp/root" ext4.fs 512
xz -9 -f -k ext2.fs && xz -9 -f -k ext4.fs
rm -f ext2.fs ext4.fs

# A dBase III table from the shape library's tools: two columns, three records.
if command -v dbfcreate >/dev/null; then
  rm -f people.dbf
  dbfcreate people -s NAME 12 -n AGE 3 0
  dbfadd people.dbf Alice 31
  dbfadd people.dbf Bob 47
  dbfadd people.dbf Carol 29
fi
