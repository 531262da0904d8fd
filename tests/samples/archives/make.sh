#!/usr/bin/env bash
# Makes the archive and executable samples of the handlers' tests (tests/carve/formats/7z_test.cpp,
# bz2_test.cpp, cab_test.cpp, elf_test.cpp, exe_test.cpp, a_test.cpp, ...) with real programs. The
# samples are kept in the repository; run this only to make them anew (the tests' lengths then
# change with them). Needs: p7zip-full, bzip2, gcab, binutils (ar), gcc, gcc-mingw-w64-x86-64,
# default-jdk-headless (javac), fp-utils (chmcmd), arj, dar, qemu-utils, ewf-tools, db5.3-util,
# python3, xz-utils.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stamp=202304150930.12

# Text that compresses to a few KiB: pseudo-random words from a fixed seed.
python3 - "$work" <<'PY'
import random, sys
r = random.Random(7)
words = ["disk", "sector", "cluster", "inode", "header", "footer", "archive", "block", "record",
         "stream", "volume", "journal", "offset", "length", "signature", "carve", "recover"]
def text(n):
    return "\n".join(" ".join(r.choice(words) + str(r.randrange(1000)) for _ in range(12)) for _ in range(n)) + "\n"
open(sys.argv[1] + "/server.log", "w").write(text(350))
open(sys.argv[1] + "/notes.txt", "w").write(text(40))
open(sys.argv[1] + "/small.txt", "w").write("Kovrinta sample\nA short note about lost files.\n")
PY
touch -t $stamp "$work"/*.txt "$work"/server.log

# 7z: one LZMA2 archive of two files (signature header, packed streams, then the next header).
rm -f notes.7z
(cd "$work" && 7z a -bd -mx=9 notes.7z notes.txt small.txt >/dev/null) && mv "$work/notes.7z" .

# bzip2: one stream of several kilobytes, and two streams one after the other as parallel
# compressors write them.
bzip2 -9 -c "$work/server.log" > server.log.bz2
(bzip2 -9 -c "$work/notes.txt"; bzip2 -1 -c "$work/small.txt") > two_streams.bz2

# Cabinet: two files, MSZIP-compressed.
rm -f notes.cab
(cd "$work" && gcab -c -z notes.cab notes.txt small.txt) && mv "$work/notes.cab" .

# ELF: a relocatable object (sections only) and a stripped executable (segments and sections).
cat > "$work/hello.c" <<'C'
#include <stdio.h>
int counter = 3;
int main(void) { printf("hello %d\n", counter); return 0; }
C
cat > "$work/util.c" <<'C'
int twice(int x) { return 2 * x; }
C
gcc -O2 -c -o hello.o "$work/hello.c"
gcc -O2 -c -o "$work/util.o" "$work/util.c"
gcc -O2 -s -o "$work/hello" "$work/hello.c"
xz -9 -c "$work/hello" > hello.elf.xz

# ar: a static library of two objects (deterministic: dates 0).
rm -f libdemo.a
ar rcs libdemo.a hello.o "$work/util.o"

# PE: programs without the C runtime, so they stay small: a stripped console program, and a DLL
# that keeps its COFF symbol table and the string table after it.
cat > "$work/tiny.c" <<'C'
int counter = 3;
int start(void) { return counter * 7; }
int __stdcall DllMainCRTStartup(void *h, unsigned reason, void *r) { (void)h; (void)r; return reason != 9; }
C
x86_64-w64-mingw32-gcc -O2 -nostdlib -e start -s -o hello.exe "$work/tiny.c"
x86_64-w64-mingw32-gcc -O2 -nostdlib -shared -o util.dll "$work/tiny.c"

# Java class file.
mkdir -p "$work/java"
cat > "$work/java/Hello.java" <<'J'
public class Hello { public static void main(String[] a) { System.out.println("hello"); } }
J
javac -d "$work/java" "$work/java/Hello.java"
cp "$work/java/Hello.class" .

# Compiled HTML help: one page.
mkdir -p "$work/chm"
printf '<html><head><title>Help</title></head><body><p>Kovrinta help page.</p></body></html>\n' > "$work/chm/index.html"
cat > "$work/chm/help.hhp" <<'H'
[OPTIONS]
Compiled file=help.chm
Default topic=index.html
Title=Help

[FILES]
index.html
H
(cd "$work/chm" && chmcmd help.hhp >/dev/null)
cp "$work/chm/help.chm" .

# ARJ: two files, one stored and one compressed (headers chained up to the end header).
rm -f notes.arj
(cd "$work" && arj a -y notes.arj small.txt notes.txt >/dev/null) && mv "$work/notes.arj" .

# dar: one slice of a small tree (compressed with gzip).
mkdir -p "$work/tree"
cp "$work/small.txt" "$work/notes.txt" "$work/tree/"
(cd "$work" && dar -Q -c notes -R tree -z >/dev/null) && mv "$work/notes.1.dar" notes.dar

# qcow and qcow2 images of 1 MiB (the qcow2 one is mostly zeros: kept packed).
rm -f empty.qcow
qemu-img create -q -f qcow empty.qcow 1M
qemu-img create -q -f qcow2 -o compat=0.10 "$work/empty.qcow2" 1M
xz -9 -c "$work/empty.qcow2" > empty.qcow2.xz

# An Expert Witness image of 64 KiB of made-up disk bytes (text over and over), without compression, so that the
# section chain runs past the header check's window.
python3 -c "
import sys
data = open('$work/notes.txt', 'rb').read()
sys.stdout.buffer.write((data * (65536 // len(data) + 1))[:65536])" > "$work/disk.raw"
ewfacquire -q -u -t "$work/disk" -c none "$work/disk.raw" >/dev/null
xz -9 -c "$work/disk.E01" > disk.E01.xz

# Berkeley DB: a hash and a B-tree database of three pairs.
printf 'alpha\none\nbeta\ntwo\ngamma\nthree\n' > "$work/pairs.txt"
rm -f hash.db btree.db
db5.3_load -T -t hash -f "$work/pairs.txt" hash.db
db5.3_load -T -t btree -f "$work/pairs.txt" btree.db
