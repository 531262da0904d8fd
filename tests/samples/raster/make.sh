#!/bin/sh
# Regenerates the samples of the raster/archive handlers' tests. Run by hand from this folder;
# the tests only read the files it leaves. Needs sqlite3, tar, xz and ImageMagick.
set -e
export TZ=UTC LC_ALL=C

# A small SQLite database of four 1 KiB pages (the header's in-header size is valid).
rm -f notes.sqlite
sqlite3 notes.sqlite "PRAGMA page_size=1024; CREATE TABLE note(id INTEGER PRIMARY KEY, body TEXT);
  INSERT INTO note(body) VALUES ('first'),('second'),('third');
  CREATE INDEX note_body ON note(body);"

# A tar archive of three members (one spanning several blocks), written by GNU tar in the POSIX
# layout and padded to its 10240-byte record.
rm -rf tree && mkdir -p tree/dir
printf 'hello\n' > tree/a.txt
seq 1 400 > tree/dir/numbers.txt
touch -d '2024-02-03 04:05:06' tree tree/a.txt tree/dir tree/dir/numbers.txt
tar --format=posix --pax-option=delete=atime,delete=ctime --owner=0 --group=0 --numeric-owner \
    --sort=name -cf three.tar -C tree .
tar --format=gnu --owner=0 --group=0 --numeric-owner --sort=name -cf three-gnu.tar -C tree .
rm -rf tree

# An xz stream (CRC64 check) of some text, and one with no integrity check. The tests' loader
# unpacks every ".xz" sample, so these streams are packed once more.
seq 1 3000 | xz -6 -c | xz -c > numbers.xz.xz
seq 1 500 | xz -6 -C none -c | xz -c > small-nocheck.xz.xz

# ImageMagick's convert (set CONVERT when another program of that name comes first in PATH).
CONVERT=${CONVERT:-convert}
if $CONVERT -version 2>/dev/null | grep -q ImageMagick; then
  # A TIFF in several LZW strips and a big-endian one with a single strip.
  $CONVERT -size 40x30 gradient:red-blue -compress lzw -define tiff:rows-per-strip=4 strips.tif
  $CONVERT -size 24x16 gradient:green-white -compress none -define tiff:endian=msb single-msb.tif
  # A Photoshop document with RLE image data, a raw one, and binary portable any-maps.
  $CONVERT -size 40x30 gradient:red-blue -compress rle gradient.psd
  $CONVERT -size 17x9 gradient:white-black -compress none raw.psd
  # The any-maps get a comment line after their magic, as other writers put one there.
  with_comment() { { head -c 3 "$1"; printf '# made by make.sh\n'; tail -c +4 "$1"; } > "$2"; rm "$1"; }
  $CONVERT -size 40x30 gradient:red-blue -depth 8 ppm:plain.tmp && with_comment plain.tmp gradient.ppm
  $CONVERT -size 21x7 gradient:white-black -depth 16 pgm:plain.tmp && with_comment plain.tmp gradient.pgm
  $CONVERT -size 21x7 pattern:checkerboard pbm:plain.tmp && with_comment plain.tmp checker.pbm
  $CONVERT -size 5x3 gradient:red-blue -compress none ppm:plain.tmp && with_comment plain.tmp ascii.ppm
fi
