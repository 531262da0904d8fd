#!/usr/bin/env bash
# Builds the demo image with real tools: a small FAT volume (mkfs.vfat) holding a few files, some of
# which are then deleted (mtools), so a scan finds live and deleted files. Usage: make-demo-image.sh OUT.img
set -euo pipefail
out=${1:?usage: make-demo-image.sh OUT.img}
export PATH="$PATH:/sbin:/usr/sbin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two pictures (cjpeg from a gradient this script draws) and some text, made here so the project
# carries no binary.
python3 - "$work" <<'PY'
import sys, os
w = sys.argv[1]
for name, shift in (("sunset", 0), ("holiday", 90)):
    width, height = 96, 64
    px = bytearray()
    for y in range(height):
        for x in range(width):
            px += bytes(((x * 2 + shift) % 256, (y * 3 + shift) % 256, (x + y + shift) % 256))
    open(os.path.join(w, name + ".ppm"), "wb").write(b"P6\n%d %d\n255\n" % (width, height) + bytes(px))
text = "".join("Line %04d of the shopping list: bread, milk, tea.\n" % i for i in range(200))
open(os.path.join(w, "notes.txt"), "w").write(text)
open(os.path.join(w, "letter.txt"), "w").write("Dear Mei,\nthe photos from the trip are on this card.\n" * 40)
open(os.path.join(w, "report.txt"), "w").write("Quarterly figures\n" + "1234567890\n" * 500)
PY

cjpeg -quality 85 "$work/sunset.ppm" > "$work/sunset.jpg"
cjpeg -quality 85 "$work/holiday.ppm" > "$work/holiday.jpg"

rm -f "$out"
mkdir -p "$(dirname "$out")"
truncate -s 16M "$out"
mkfs.vfat -F 16 -n KOVDEMO "$out" >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$out" ::/photos ::/docs
mcopy -i "$out" "$work/sunset.jpg" "$work/holiday.jpg" ::/photos/
mcopy -i "$out" "$work/notes.txt" "$work/letter.txt" ::/docs/
mcopy -i "$out" "$work/report.txt" ::/
# The lost files: one photo and one document are deleted.
mdel -i "$out" ::/photos/holiday.jpg ::/docs/letter.txt
echo "demo image: $out"
