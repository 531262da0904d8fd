#!/bin/sh
# Makes the PDF samples of the format tests. Run by hand from any folder; CI never runs it.
# Needs groff, ghostscript (ps2pdf), LibreOffice (soffice), qpdf and python3.
#   note_gs.pdf       groff PostScript turned into PDF by ghostscript (one "%%EOF" at the end)
#   note_office.pdf   LibreOffice PDF export of a small text
#   note_linear.pdf   note_office.pdf linearized by qpdf (its length is in its first bytes)
#   note_updated.pdf  note_gs.pdf with an incremental update appended (new Info object, xref
#                     section, trailer with /Prev and a second "%%EOF"), checked by qpdf
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/note.txt" <<'TEXT'
Meeting note, 14 March

The storage shelf in room 2 holds the old backup disks. Each disk is labelled
with the month it was written and the machine it came from.

Before a disk is wiped, copy its index file to the archive share and write the
date in the log book. Disks older than five years go to the recycling box.

Questions go to the front desk.
TEXT

groff -Tps -P-pa4 "$tmp/note.txt" > "$tmp/note.ps"
ps2pdf -dCompatibilityLevel=1.5 "$tmp/note.ps" note_gs.pdf

soffice --headless --convert-to pdf --outdir "$tmp" "$tmp/note.txt" > /dev/null
cp "$tmp/note.pdf" note_office.pdf

qpdf --linearize note_office.pdf note_linear.pdf

python3 - note_gs.pdf note_updated.pdf <<'PY'
import re, sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
prev = int(re.findall(rb'startxref\s+(\d+)', data)[-1])
trailer = data[data.rindex(b'trailer'):]
size = int(re.search(rb'/Size\s+(\d+)', trailer).group(1))
root = re.search(rb'/Root\s+(\d+\s+\d+\s+R)', trailer).group(1)
out = bytearray(data)
obj_at = len(out)
out += b'%d 0 obj\n<< /Title (Meeting note, revised) /Producer (incremental update) >>\nendobj\n' % size
xref_at = len(out)
out += b'xref\n%d 1\n%010d 00000 n \n' % (size, obj_at)
out += b'trailer\n<< /Size %d /Root %s /Info %d 0 R /Prev %d >>\n' % (size + 1, root, size, prev)
out += b'startxref\n%d\n%%%%EOF\n' % xref_at
open(dst, 'wb').write(bytes(out))
PY
qpdf --check note_updated.pdf > /dev/null
ls -l note_gs.pdf note_office.pdf note_linear.pdf note_updated.pdf
