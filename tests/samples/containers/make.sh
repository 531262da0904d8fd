#!/bin/sh
# Makes the samples of the time-zone, disk-image, WavPack, transport-stream and XFS format tests.
# Run by hand (never by the tests) with tzdata, qemu-utils, wimtools, ffmpeg and xfsprogs
# installed: apt-get install tzdata qemu-utils wimtools ffmpeg xfsprogs
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A compiled time-zone file (version 2: two headers, two data blocks, the footer).
cp /usr/share/zoneinfo/Asia/Shanghai shanghai.tz

# Disk images of 1 MiB: VirtualBox (dynamic, one block written; fixed), VMware sparse.
head -c 4096 /dev/urandom > "$tmp/payload"
qemu-img create -q -f raw "$tmp/disk.raw" 1M
dd if="$tmp/payload" of="$tmp/disk.raw" conv=notrunc status=none
qemu-img convert -q -f raw -O vdi "$tmp/disk.raw" "$tmp/dynamic.vdi"
xz -9 -c "$tmp/dynamic.vdi" > dynamic.vdi.xz
qemu-img convert -q -f raw -O vdi -o static=on "$tmp/disk.raw" "$tmp/fixed.vdi"
xz -9 -c "$tmp/fixed.vdi" > fixed.vdi.xz
qemu-img convert -q -f raw -O vmdk "$tmp/disk.raw" "$tmp/sparse.vmdk"
xz -9 -c "$tmp/sparse.vmdk" > sparse.vmdk.xz

# A Windows imaging archive of two small files.
mkdir "$tmp/tree"
echo "first file" > "$tmp/tree/a.txt"
echo "second file" > "$tmp/tree/b.txt"
wimlib-imagex capture "$tmp/tree" tree.wim --compress=none > /dev/null

# WavPack audio and an MPEG transport stream.
FF="ffmpeg -hide_banner -loglevel error -y"
$FF -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -c:a wavpack -fflags +bitexact -map_metadata -1 tone.wv
$FF -f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 -c:v mpeg2video -q:v 20 -fflags +bitexact -map_metadata -1 \
  -f mpegts clip.ts

# XFS: the first sector of a fresh file system (its superblock) and the sector of its root inode
# (a version 3 inode sealed with its CRC).
truncate -s 300M "$tmp/xfs.img"
mkfs.xfs -q "$tmp/xfs.img"
dd if="$tmp/xfs.img" of=xfs_superblock.bin bs=512 count=1 status=none
root=$(xfs_db -r -c "sb 0" -c "p rootino" "$tmp/xfs.img" | awk '{print $3}')
dd if="$tmp/xfs.img" of=xfs_root_inode.bin bs=512 skip="$root" count=1 status=none
