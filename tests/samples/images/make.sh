#!/bin/sh
# Regenerates the picture, archive and image samples of the format tests (run by hand; the tests
# only read the files). Needs ImageMagick, gzip, genisoimage and xz.
set -e
cd "$(dirname "$0")"
export SOURCE_DATE_EPOCH=1700000000

# A small picture with some detail, so the compressed data spans several blocks.
convert -seed 3 -size 48x48 xc: +noise Random -colors 64 /tmp/kv_noise.ppm

convert /tmp/kv_noise.ppm -strip noise.gif                       # one image, global table, several blocks
convert -delay 10 -size 16x16 xc:red xc:green xc:blue -loop 0 anim.gif  # extensions and three images
convert /tmp/kv_noise.ppm -strip -define png:exclude-chunks=date,time noise.png
convert -size 32x32 gradient:yellow-navy -strip small.png
convert -size 32x32 gradient:white-black -colors 16 icon.ico
convert -size 40x30 gradient:green-white -define pcx:compression=rle picture.pcx 2>/dev/null ||
  convert -size 40x30 gradient:green-white picture.pcx
convert -size 40x30 gradient:green-white -colors 200 -type Palette palette.pcx

# gzip: one member with a name, and two members one after the other.
head -c 20000 /tmp/kv_noise.ppm > /tmp/kv_text
gzip -9 -c -n /tmp/kv_text > noise.gz
printf 'first member\n' | gzip -c > two_members.gz
printf 'second member, a little longer\n' | gzip -c >> two_members.gz
cp /tmp/kv_text /tmp/named.bin && touch -d @1700000000 /tmp/named.bin && gzip -f -c /tmp/named.bin > named.gz

# A tiny ISO 9660 image.
mkdir -p /tmp/kv_iso && printf 'hello\n' > /tmp/kv_iso/readme.txt
genisoimage -quiet -V KOVRINTA -o /tmp/kv_tiny.iso /tmp/kv_iso
xz -9 -c /tmp/kv_tiny.iso > tiny.iso.xz
convert -size 40x30 gradient:red-blue gradient.pct
convert -size 20x10 gradient:white-black -depth 16 gradient.fits
