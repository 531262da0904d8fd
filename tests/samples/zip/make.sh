#!/usr/bin/env bash
# Makes the ZIP samples of the ZIP handler's tests (tests/carve/formats/zip_test.cpp) with real
# programs: Info-ZIP zip, Python's zipfile, cjpeg and LibreOffice headless. The samples are kept in
# the repository; run this only to make them anew (the tests' lengths then change with them).
# Needs: zip, python3, cjpeg (libjpeg-turbo-progs), LibreOffice (libreoffice-writer-nogui,
# libreoffice-calc-nogui, libreoffice-impress-nogui).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" # LibreOffice's profile
mkdir -p "$HOME"

printf 'Kovrinta sample\nA short report about the recovery of lost files.\n' > "$work/note.txt"
printf 'Item,Q1,Q2,Q3,Q4\nPaper,10,12,9,14\nInk,4,5,4,6\nPostage,7,3,8,2\n' > "$work/budget.csv"

# A plain archive: two deflated entries (zip -X: no extra fields).
rm -f plain.zip
(cd "$work" && zip -q -X -9 plain.zip note.txt budget.csv) && mv "$work/plain.zip" .

# Streamed archives: written to a pipe, so every entry has general-purpose flag bit 3, zero sizes in
# its local header and a data descriptor after its data.
(cd "$work" && zip -q -X - note.txt budget.csv | cat) > streamed.zip
# From standard input too: Zip64 by default (sizes 0xFFFFFFFF plus a Zip64 extra field, 8-byte sizes
# in the descriptor, a Zip64 end record and locator).
printf 'streamed from standard input\nline two\n' | zip -q -X - - | cat > streamed64.zip
# Python's zipfile on a pipe: descriptors with their PK 07 08 signature.
python3 - <<'PY' | cat > streamed_py.zip
import sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("a.txt", (2023, 4, 15, 9, 30, 12)), "hello from a python stream\n" * 8)
    z.writestr(zipfile.ZipInfo("b.txt", (2023, 4, 15, 9, 30, 12)), "second entry\n")
PY
# A forced Zip64 archive of regular files (Zip64 extra fields, end record and locator).
rm -f zip64.zip
(cd "$work" && zip -q -X -fz zip64.zip note.txt budget.csv) && mv "$work/zip64.zip" .

# Archives longer than the header check's 64 KiB window, so that the data check finishes the walk: a
# stored entry of 150000 bytes, once with its sizes in the local header and once streamed (its data
# descriptor found after about 150 KB). Kept compressed with xz; the tests unpack them.
python3 -c 'import sys; sys.stdout.write(("Kovrinta fills this stored entry with one line after another.\n" * 3000)[:150000])' \
  > "$work/filler.txt"
rm -f big.zip.xz big_streamed.zip.xz
(cd "$work" && zip -q -X -0 big.zip filler.txt note.txt) && xz -9 -c "$work/big.zip" > big.zip.xz
(cd "$work" && zip -q -X -0 - filler.txt note.txt | cat) | xz -9 -c > big_streamed.zip.xz

# A JPEG stored uncompressed: the archive's second local header starts at offset 512 and the picture's
# data at offset 1024, both at block starts (padding extra fields, as zipalign writes them).
python3 - "$work/photo.ppm" <<'PY'
import math, sys
w, h = 96, 64
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes(((x * 5) % 256, (y * 7) % 256, int(128 + 100 * math.sin((x + y) / 9)) % 256))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY
cjpeg -quality 80 "$work/photo.ppm" > "$work/photo.jpg"
python3 - "$work/photo.jpg" photo.zip <<'PY'
import sys, zipfile, zlib
jpeg = open(sys.argv[1], "rb").read()
readme = b"A picture stored without compression.\n" * 4
date = (2023, 4, 15, 9, 30, 12)
def padding(n):  # an extra field of n bytes (id 0xD935, as zipalign uses)
    return b"\x35\xd9" + (n - 4).to_bytes(2, "little") + b"\0" * (n - 4)
first = zipfile.ZipInfo("readme.txt", date)
first.compress_type = zipfile.ZIP_DEFLATED
csize = len(zlib.compress(readme, 6)) - 6  # raw deflate: no zlib header and checksum
first.extra = padding(512 - 30 - len("readme.txt") - csize)
second = zipfile.ZipInfo("photo.jpg", date)
second.compress_type = zipfile.ZIP_STORED
second.extra = padding(1024 - 512 - 30 - len("photo.jpg"))
with zipfile.ZipFile(sys.argv[2], "w") as z:
    z.writestr(first, readme, compresslevel=6)
    z.writestr(second, jpeg)
with zipfile.ZipFile(sys.argv[2]) as z:
    offsets = [(i.filename, i.header_offset) for i in z.infolist()]
assert offsets == [("readme.txt", 0), ("photo.jpg", 512)], offsets
assert open(sys.argv[2], "rb").read()[1024:1027] == b"\xff\xd8\xff"
PY

# An e-book made the usual way: an uncompressed "mimetype" entry first, whose 20-byte media type is
# not in the handler's table.
rm -f book.epub
printf 'application/epub+zip' > "$work/mimetype"
mkdir -p "$work/META-INF"
printf '<?xml version="1.0"?>\n<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"/>\n' \
  > "$work/META-INF/container.xml"
(cd "$work" && zip -q -X -0 book.epub mimetype && zip -q -X -9 book.epub META-INF/container.xml) && mv "$work/book.epub" .

# An OpenOffice macro log as an OLE2 document embeds it: first entry "macrolog_1.mac".
rm -f macrolog.zip
printf 'Sub Main\nEnd Sub\n' > "$work/macrolog_1.mac"
(cd "$work" && zip -q -X macrolog.zip macrolog_1.mac) && mv "$work/macrolog.zip" .

# Office documents from LibreOffice: OpenDocument (mimetype first) and Office Open XML
# ([Content_Types].xml first).
cat > "$work/deck.fodp" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body>
  <office:presentation>
   <draw:page draw:name="page1">
    <draw:frame svg:width="20cm" svg:height="3cm" svg:x="2cm" svg:y="2cm">
     <draw:text-box><text:p>Kovrinta sample slide</text:p></draw:text-box>
    </draw:frame>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
XML
(cd "$work" && soffice --headless --convert-to odt note.txt && soffice --headless --convert-to docx note.txt &&
  soffice --headless --convert-to ods budget.csv && soffice --headless --convert-to xlsx budget.csv &&
  soffice --headless --convert-to pptx deck.fodp) > /dev/null 2>&1
cp "$work/note.odt" report.odt
cp "$work/note.docx" report.docx
cp "$work/budget.ods" budget.ods
cp "$work/budget.xlsx" budget.xlsx
# LibreOffice writes "_rels/.rels" first (and streams every entry with a data descriptor); Microsoft
# Office writes "[Content_Types].xml" first. The ct_ samples are the same documents re-packed by
# Python's zipfile in that order.
python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
for src, dst in [("note.docx", "ct_report.docx"), ("budget.xlsx", "ct_budget.xlsx"), ("deck.pptx", "ct_slides.pptx")]:
    with zipfile.ZipFile(work + "/" + src) as zin:
        names = zin.namelist()
        order = ["[Content_Types].xml"] + [n for n in names if n != "[Content_Types].xml"]
        with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as z:
            for n in order:
                z.writestr(zipfile.ZipInfo(n, (2023, 4, 15, 9, 30, 12)), zin.read(n), compress_type=zipfile.ZIP_DEFLATED)
PY
ls -l
