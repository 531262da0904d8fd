#!/usr/bin/env bash
# Makes the OLE2 samples of the OLE2 handler's tests (tests/carve/formats/doc_test.cpp) with
# LibreOffice headless (libreoffice-writer-nogui, libreoffice-calc-nogui, libreoffice-impress-nogui)
# and xz. The samples are kept in the repository; run this only to make them anew (the tests'
# lengths then change with them). No Debian program writes a version-4 (4096-byte sector) compound
# document: the tests build one from the published layout.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" # LibreOffice's profile
mkdir -p "$HOME"

printf 'Kovrinta sample\nA short report about the recovery of lost files.\n' > "$work/note.txt"
printf 'Item,Q1,Q2,Q3,Q4\nPaper,10,12,9,14\nInk,4,5,4,6\nPostage,7,3,8,2\n' > "$work/budget.csv"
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
(cd "$work" && soffice --headless --convert-to doc note.txt && soffice --headless --convert-to xls budget.csv &&
  soffice --headless --convert-to ppt deck.fodp) > /dev/null 2>&1
cp "$work/note.doc" report.doc
cp "$work/budget.xls" budget.xls
# About 450 KiB, mostly zeros: kept compressed; the test unpacks it with xz. Its last FAT sector lies
# beyond the first 64 KiB, so the data check reads it.
xz -9 -c "$work/deck.ppt" > slides.ppt.xz
ls -l
