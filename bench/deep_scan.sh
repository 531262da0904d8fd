#!/usr/bin/env bash
# Times the deep stage over a large image: mostly random bytes with real JPEG pictures (made by
# cjpeg) and every sample file of tests/samples at 4 KiB-aligned offsets. Prints MB/s and the peak
# resident memory, checks that every picture came out as a candidate of exactly its length, and
# counts the candidates that start where nothing was planted (false candidates, by extension).
#
#   bench/deep_scan.sh [SIZE_MIB]        (default 2304; at least 2048)
#
# Environment: BENCH_DIR (where the image and the build go, default /tmp/kovrinta-bench),
# PICTURES (number of pictures, default 48), KEEP_IMAGE=0 to delete the image afterwards.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/.." && pwd)"
size_mib="${1:-2304}"
pictures="${PICTURES:-48}"
work="${BENCH_DIR:-/tmp/kovrinta-bench}"
build="$work/build"
img="$work/deep-${size_mib}M.img"
expect="$img.expect"
mkdir -p "$work"

if (( size_mib < 2048 )); then
  echo "deep_scan.sh: the image must be at least 2048 MiB" >&2
  exit 2
fi
for tool in cjpeg python3 cmake /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "deep_scan.sh: $tool is needed" >&2; exit 2; }
done

echo "== build (Release, micro-benchmarks on)"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOVRINTA_BENCH=ON -DKOVRINTA_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target carve_run bench_carve >/dev/null

# The samples planted beside the pictures; the image is made again when they change.
samples_id=$(cd "$src/tests/samples" && find . -type f ! -name '*.sh' -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-16)
if [[ ! -f "$img" || ! -f "$expect" || "$(cat "$img.samples" 2>/dev/null)" != "$samples_id" ]]; then
  echo "== image: $size_mib MiB of random bytes with $pictures JPEG pictures"
  head -c "$((size_mib * 1048576))" /dev/urandom > "$img.tmp"
  pics="$work/pictures"
  rm -rf "$pics" && mkdir -p "$pics"
  : > "$expect.tmp"
  python3 - "$pics" "$pictures" <<'PY'
import random, sys
out, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for k in range(n):
    w, h = rng.choice([(160, 120), (640, 480), (1024, 768), (1600, 1200)])
    pix = bytearray()
    for y in range(h):
        row = bytearray()
        for x in range(w):
            v = (x * 255 // w + rng.randrange(24)) & 255
            row += bytes((v, (y * 255 // h) & 255, (v ^ y) & 255))
        pix += row
    with open(f"{out}/p{k:03d}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + pix)
PY
  slot=$(( size_mib * 1048576 / pictures / 4096 * 4096 ))
  for ((k = 0; k < pictures; k++)); do
    opts="-quality $((60 + k % 35))"
    (( k % 3 == 1 )) && opts="$opts -progressive"
    (( k % 5 == 2 )) && opts="$opts -restart 4"
    cjpeg $opts -outfile "$pics/p$k.jpg" "$(printf '%s/p%03d.ppm' "$pics" "$k")"
    len=$(stat -c %s "$pics/p$k.jpg")
    off=$(( k * slot + ((k * 7919) % 64) * 4096 ))
    dd if="$pics/p$k.jpg" of="$img.tmp" bs=4096 seek=$((off / 4096)) conv=notrunc status=none
    echo "$off $len" >> "$expect.tmp"
  done
  rm -rf "$pics"
  # Each sample goes into the second half of a picture's slot, 2 MiB apart.
  i=0
  while IFS= read -r -d '' f; do
    k=$(( i % pictures ))
    off=$(( k * slot + slot / 2 + (i / pictures) * 2097152 ))
    if [[ "$f" == *.xz ]]; then xz -dc "$f" > "$work/sample.bin"; else cp "$f" "$work/sample.bin"; fi
    dd if="$work/sample.bin" of="$img.tmp" bs=4096 seek=$((off / 4096)) conv=notrunc status=none
    echo "$off $(stat -c %s "$work/sample.bin") planted ${f#"$src/tests/samples/"}" >> "$expect.tmp"
    i=$((i + 1))
  done < <(find "$src/tests/samples" -type f ! -name '*.sh' -print0 | sort -z)
  rm -f "$work/sample.bin"
  echo "   and $i sample files"
  mv "$img.tmp" "$img"
  mv "$expect.tmp" "$expect"
  echo "$samples_id" > "$img.samples"
fi

echo "== page cache warm-up"
cat "$img" > /dev/null

echo "== deep scan (page-cached image)"
/usr/bin/time -v "$build/bench/carve_run" "$img" --expect "$expect" 2> "$work/time.txt" | tee "$work/run.txt"
status=${PIPESTATUS[0]}
peak_kib=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
echo "peak RSS (time -v): $((peak_kib / 1024)) MiB"

# The command line runs the same engine; time it too when it has the deep stage.
cli="$build/kovrinta"
if cmake --build "$build" -j2 --target kovrinta >/dev/null 2>&1 && "$cli" scan "$img" --stage deep --quiet >/dev/null 2>&1 </dev/null; then
  start=$(date +%s.%N)
  /usr/bin/time -v "$cli" scan "$img" --stage deep --quiet > /dev/null 2> "$work/time-cli.txt"
  end=$(date +%s.%N)
  cli_peak=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time-cli.txt")
  python3 -c "import sys; s=float(sys.argv[2])-float(sys.argv[1]); print('kovrinta scan --stage deep: %.2f s, %.0f MB/s, peak RSS %d MiB' % (s, int(sys.argv[3])*1048576/1e6/s, int(sys.argv[4])//1024))" "$start" "$end" "$size_mib" "$cli_peak"
else
  echo "(kovrinta scan --stage deep is not available in this build: timed through carve_run only)"
fi

echo "== micro-benchmarks"
"$build/bench/bench_carve" --benchmark_min_time=0.2s 2>/dev/null || "$build/bench/bench_carve"

[[ "${KEEP_IMAGE:-1}" == 0 ]] && rm -f "$img" "$expect"
exit "$status"
