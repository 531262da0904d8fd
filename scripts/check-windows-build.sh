#!/usr/bin/env bash
# Cross-compiles the engine, control and the command-line program kovrinta.exe for 64-bit Windows
# with mingw-w64 into BUILD_DIR (default build-win), then runs `kovrinta.exe info` and
# `kovrinta.exe scan --stage deep` under Wine on a small image and compares their output with the
# Linux program's (build/kovrinta, built when missing).
#   check-windows-build.sh [BUILD_DIR]
# The libraries the program links (TinyXML, JsonCpp, bzip2, liblzma) are cross-built from Debian's
# source packages into BUILD_DIR/deps once; zlib comes from Debian's libz-mingw-w64-dev. A second
# run reuses them and the CMake build folder, so it only rebuilds what changed.
set -euo pipefail
build_dir=${1:-build-win}
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac
cd "$(dirname "$0")/.."
root=$PWD
triple=x86_64-w64-mingw32
say() { echo "check-windows-build: $*" >&2; }
die() { echo "check-windows-build: $*" >&2; exit 1; }

cc="" cxx=""
for s in -posix ""; do
  if command -v "$triple-g++$s" >/dev/null 2>&1; then cc="$triple-gcc$s" cxx="$triple-g++$s"; break; fi
done
[[ -n "$cxx" ]] || die "no mingw-w64 compiler (install g++-mingw-w64-x86-64)"
jobs=2

deps="$build_dir/deps"
prefix="$deps/prefix"
mkdir -p "$deps/src" "$prefix/include" "$prefix/lib/pkgconfig"

# Debian's source packages need a deb-src entry for the mirror the system already uses.
need_sources() {
  if ! apt-get source --print-uris "$1" >/dev/null 2>&1; then
    local mirror
    mirror=$(grep -hs -m1 -E '^(URIs:|deb) ' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
             grep -o 'https\?://[^ ]*debian[^ ]*' | grep -v security | head -n1)
    [[ -n "$mirror" ]] || die "no Debian mirror configured to fetch source packages from"
    local suite
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO=sudo
    say "adding a deb-src entry for $mirror $suite"
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" "$suite" | $SUDO tee /etc/apt/sources.list.d/kovrinta-src.sources >/dev/null
    $SUDO apt-get update -qq
  fi
}

# Unpacks Debian's source package $1 (with its patches) under deps/src; prints its folder.
fetch_source() {
  local pkg=$1 dir
  dir=$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-*" | head -n1)
  if [[ -z "$dir" ]]; then
    need_sources "$pkg"
    (cd "$deps/src" && apt-get source -qq "$pkg" >/dev/null 2>&1) || die "apt-get source $pkg failed"
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-*" | head -n1)
  fi
  [[ -n "$dir" ]] || die "source of $pkg not unpacked"
  echo "$dir"
}

# Compiles the given sources into the static library $1 (objects in deps/obj/NAME). Each library
# is marked done (deps/NAME.done) only once all of it is in place, so an interrupted run redoes it.
build_archive() {
  local lib=$1 flags=$2; shift 2
  local obj="$deps/obj/$lib"
  mkdir -p "$obj"
  local f o objs=()
  for f in "$@"; do
    o="$obj/$(basename "${f%.*}").o"
    case "$f" in
      *.c) "$cc" -O2 $flags -c "$f" -o "$o" ;;
      *) "$cxx" -O2 $flags -c "$f" -o "$o" ;;
    esac
    objs+=("$o")
  done
  rm -f "$prefix/lib/lib$lib.a"
  "$triple-ar" rcs "$prefix/lib/lib$lib.a" "${objs[@]}"
}

if [[ ! -f "$deps/tinyxml.done" ]]; then
  src=$(fetch_source tinyxml)
  say "building TinyXML from $(basename "$src")"
  build_archive tinyxml "-DTIXML_USE_STL" "$src"/{tinyxml,tinystr,tinyxmlerror,tinyxmlparser}.cpp
  cp "$src"/tinyxml.h "$src"/tinystr.h "$prefix/include/"
  touch "$deps/tinyxml.done"
fi
if [[ ! -f "$deps/jsoncpp.done" ]]; then
  src=$(fetch_source libjsoncpp)
  say "building JsonCpp from $(basename "$src")"
  build_archive jsoncpp "-std=c++17 -I$src/include -I$src/src/lib_json" "$src"/src/lib_json/*.cpp
  mkdir -p "$prefix/include/json"
  cp "$src"/include/json/*.h "$prefix/include/json/"
  printf 'prefix=%s\nName: jsoncpp\nDescription: JSON library\nVersion: 1\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -ljsoncpp\n' \
    "$prefix" >"$prefix/lib/pkgconfig/jsoncpp.pc"
  touch "$deps/jsoncpp.done"
fi
if [[ ! -f "$deps/bz2.done" ]]; then
  src=$(fetch_source bzip2)
  say "building bzip2 from $(basename "$src")"
  build_archive bz2 "" "$src"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c
  cp "$src"/bzlib.h "$prefix/include/"
  touch "$deps/bz2.done"
fi
if [[ ! -f "$deps/lzma.done" ]]; then
  src=$(fetch_source xz-utils)
  say "building liblzma from $(basename "$src")"
  mkdir -p "$deps/obj/xz"
  (cd "$deps/obj/xz" &&
   "$src/configure" -q --host=$triple --prefix="$prefix" CC="$cc" --enable-static --disable-shared \
     --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
     --disable-scripts --disable-doc --disable-nls >build.log 2>&1 &&
   make -s -j$jobs -C src/liblzma >>build.log 2>&1 && make -s -C src/liblzma install >>build.log 2>&1) ||
    die "liblzma did not build (see $deps/obj/xz/build.log)"
  touch "$deps/lzma.done"
fi

# The program itself (the engine, control and report libraries come with it).
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DKOVRINTA_WIN_DEPS="$prefix" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triple/include" \
    -DKOVRINTA_TESTS=OFF -DKOVRINTA_UI=OFF -DKOVRINTA_NTFS=OFF -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
cmake --build "$build_dir" -j$jobs --target kovrinta >"$build_dir/build.log" 2>&1 || { tail -n 40 "$build_dir/build.log" >&2; die "the Windows build failed"; }
exe="$build_dir/kovrinta.exe"
[[ -f "$exe" ]] || die "kovrinta.exe was not built"
say "built $exe with $cxx"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH

# The Linux program to compare with.
linux_bin="$root/build/kovrinta"
if [[ ! -x "$linux_bin" ]]; then
  say "building the Linux program in build/"
  [[ -f "$root/build/CMakeCache.txt" ]] ||
    cmake -S "$root" -B "$root/build" -DKOVRINTA_UI=OFF "${launcher[@]:0:1}" >/dev/null
  cmake --build "$root/build" -j$jobs --target kovrinta >/dev/null
fi

# The fixture: the demo image (a FAT volume with live and deleted files), made once.
fixture_dir="$build_dir/wine-check"
mkdir -p "$fixture_dir"
if [[ ! -f "$fixture_dir/demo.img" ]]; then
  bash "$root/scripts/make-demo-image.sh" "$fixture_dir/demo.img.part" >/dev/null
  mv "$fixture_dir/demo.img.part" "$fixture_dir/demo.img"
fi
command -v wine >/dev/null 2>&1 || die "no wine (install wine and wine64)"
export WINEPREFIX="$build_dir/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Usage reports stay on this machine: none at all, or to a small local server that writes down the
# requests it gets (the recover run below).
export KOVRINTA_USAGE_SERVER=

# Each program runs in a folder of its own beside the fixture, on the same relative names, so the
# output holds no path that differs. What is normalised: the scan's elapsed time (both sides), and in the Windows
# program's output its line ends (\r\n) and the note of kovrinta info that it lists no NTFS volumes.
no_ntfs_note=$(sed -n 's/.*NO_NTFS_NOTE = "\(.*\)";/\1/p' "$root/src/cli/cli.h")
failed=0
# Wine's own messages on stderr (a prefix being set up, the 32-bit half it lacks) are not the program's.
wine_noise='^wine: |wine32|^multiarch needs|^execute "dpkg --add-architecture|^apt-get install wine32'
# The usage requests of the last run, with what differs between machines and moments left out:
# date, session, machine and system ids, and the path separator of the export folder.
take_requests() {
  [[ -f "$fixture_dir/requests.log" ]] || return 0
  sed -E 's/%22(date|sessid|macid|os)%22%3A%22([^%]|%[013-9A-F][0-9A-F]|%2[013-9A-F])*%22/%22\1%22%3A%22X%22/g; s/%5C%5C/%2F/g' \
    "$fixture_dir/requests.log" >"$1"
  rm -f "$fixture_dir/requests.log"
}
elapsed() { sed -E 's/ in [0-9.]+ s$/ in T s/; s/"elapsed_s":[0-9.]+/"elapsed_s":T/'; }
run_both() {
  local name=$1; shift
  local out="$fixture_dir/$name"
  local rc=0
  (cd "$fixture_dir/linux" && "$linux_bin" "$@" >"$out.linux.out" 2>"$out.linux.err") || rc=$?
  take_requests "$out.linux.requests"
  { elapsed <"$out.linux.out"; echo "--- stderr"; cat "$out.linux.err"; echo "--- exit $rc"; } >"$out.linux"
  rc=0
  (cd "$fixture_dir/wine" && timeout 300 wine "$exe" "$@" >"$out.wine.out" 2>"$out.wine.err") || rc=$?
  take_requests "$out.wine.requests"
  { tr -d '\r' <"$out.wine.out" | elapsed | sed 's|\\\\|/|g' | grep -vxF "$no_ntfs_note" || true; echo "--- stderr"
    tr -d '\r' <"$out.wine.err" | grep -vE "$wine_noise" || true; echo "--- exit $rc"; } >"$out.wine"
  if cmp -s "$out.linux" "$out.wine"; then
    say "same output under Wine: kovrinta $*"
  else
    say "DIFFERENT output under Wine: kovrinta $* (left: Linux, right: Wine)"
    diff -u "$out.linux" "$out.wine" | head -n 40 >&2 || true
    failed=1
  fi
}
# The prefix is made on the first run; that run's messages are left out.
[[ -d "$WINEPREFIX" ]] || timeout 300 wine "$exe" --version >/dev/null 2>&1 || true
# The files an export made: path, size, modification time and checksum of each. A file the export
# gave no time of its own (it was made after the stamp) shows "new".
tree_of() {
  (cd "$1" && { find . -type f -newer "$fixture_dir/stamp" -printf '%P %s new\n'
                find . -type f ! -newer "$fixture_dir/stamp" -printf '%P %s %TY-%Tm-%Td %TH:%TM:%.2TS\n'; } | sort &&
   find . -type f -print0 | sort -z | xargs -0 -r md5sum)
}
mkdir -p "$fixture_dir/linux" "$fixture_dir/wine"
run_both info info ../demo.img
run_both scan-deep scan ../demo.img --stage deep
run_both scan-deep-json scan ../demo.img --stage deep --json
rm -rf "$fixture_dir/linux/out" "$fixture_dir/wine/out"
touch "$fixture_dir/stamp"
sleep 1
python3 - "$fixture_dir/requests.log" "$fixture_dir/port" <<'PY' &
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write("%s %s %s\n" % (self.command, self.path, self.headers.get("User-Agent")))
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    do_POST = do_GET
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[2], "w").write(str(server.server_port))
server.serve_forever()
PY
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -s "$fixture_dir/port" ]] && break; sleep 0.1; done
rm -f "$fixture_dir/requests.log"
KOVRINTA_USAGE_SERVER="http://127.0.0.1:$(cat "$fixture_dir/port")/usage/" run_both recover recover ../demo.img --out out
kill $server_pid 2>/dev/null || true
rm -f "$fixture_dir/port"
if [[ -s "$fixture_dir/recover.linux.requests" ]] &&
   cmp -s "$fixture_dir/recover.linux.requests" "$fixture_dir/recover.wine.requests"; then
  say "same usage reports sent under Wine: $(wc -l <"$fixture_dir/recover.linux.requests") requests"
else
  say "DIFFERENT usage reports under Wine (left: Linux, right: Wine)"
  diff -u "$fixture_dir/recover.linux.requests" "$fixture_dir/recover.wine.requests" | head -n 20 >&2 || true
  failed=1
fi
if [[ "$(tree_of "$fixture_dir/linux/out")" == "$(tree_of "$fixture_dir/wine/out")" ]]; then
  say "same files exported under Wine: kovrinta recover"
else
  say "DIFFERENT files exported under Wine: kovrinta recover (left: Linux, right: Wine)"
  diff -u <(tree_of "$fixture_dir/linux/out") <(tree_of "$fixture_dir/wine/out") | head -n 40 >&2 || true
  failed=1
fi
((failed == 0)) || die "kovrinta.exe under Wine differs from the Linux program"
say "kovrinta.exe under Wine matches the Linux program on the demo image"
