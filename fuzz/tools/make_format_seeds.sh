#!/usr/bin/env bash
# Remakes the dictionary and seeds of the format_headers target (and the carve_pass dictionary and
# seed disks) from the registered formats and tests/samples/. Needs the libraries of build-fuzz
# (scripts/fuzz.sh format_headers 1 builds them).
#   fuzz/tools/make_format_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The helper, linked like the fuzz targets but with its own main.
clang++ -O1 -std=c++20 -fsanitize=address,undefined -Isrc -c fuzz/tools/format_seeds.cpp -o "$tmp/format_seeds.o"
link=$(sed -e 's/^.* -o \.\.\/fuzz_config_files//' "$build/fuzz/CMakeFiles/fuzz_config_files.dir/link.txt")
(cd "$build/fuzz" && clang++ -fsanitize=address,undefined -fsanitize=fuzzer-no-link "$tmp/format_seeds.o" \
  -o "$tmp/format_seeds" $link)

"$tmp/format_seeds" dict >fuzz/dict/format_headers.dict
cp fuzz/dict/format_headers.dict fuzz/dict/carve_pass.dict

# Samples unpacked and cut; each routed to the format that recognises its first block.
mkdir -p "$tmp/s"
find tests/samples -type f ! -name make.sh | sort | while read -r f; do
  name="$(basename "$(dirname "$f")")-$(basename "$f" .xz)"
  case "$f" in
  *.xz) xz -dc "$f" | head -c 65536 >"$tmp/s/$name" || true ;;
  *) head -c 65536 "$f" >"$tmp/s/$name" ;;
  esac
done
"$tmp/format_seeds" route "$tmp/s"/* >"$tmp/routes"

out=fuzz/corpus/format_headers
rm -rf "$out"
mkdir -p "$out"
# Budget: the corpus stays under 300 KB; small samples whole, the others cut to their first part.
python3 - "$tmp/routes" "$out" <<'PY'
import os, sys
routes = [l.split(' ', 1) for l in open(sys.argv[1]).read().splitlines()]
sizes = sorted(os.path.getsize(p) for _, p in routes)
budget, cap = 230000, 65536
while sum(min(s, cap) for s in sizes) > budget:
    cap -= 64
for index, path in routes:
    i = int(index)
    data = open(path, 'rb').read()[:cap]
    with open(os.path.join(sys.argv[2], os.path.basename(path)), 'wb') as f:
        f.write(bytes([i >> 8, i & 255]) + data)
print('sample seeds cut to', cap, 'bytes')
PY
# Formats without a sample: their signatures alone.
mkdir -p "$tmp/synth"
"$tmp/format_seeds" synth "$tmp/synth"
covered=$(cut -d' ' -f1 "$tmp/routes" | sort -u)
for f in "$tmp/synth"/*; do
  index=$(basename "$f" | cut -d- -f1)
  grep -qx "$index" <<<"$covered" || cp "$f" "$out/synth-$(basename "$f")"
done
du -sh "$out"

# carve_pass: small disks of sample files (their first 6 KiB) one after another at sector
# boundaries, and one of larger samples' first 4 KiB behind 4 KiB of zeros.
out=fuzz/corpus/carve_pass
rm -rf "$out"
mkdir -p "$out"
python3 - "$tmp/s" "$out" <<'PY'
import glob, os, sys
samples = sorted(glob.glob(os.path.join(sys.argv[1], '*')))
def disk(parts, cut, lead=0):
    d = bytearray(lead)
    for p in parts:
        d += open(p, 'rb').read()[:cut]
        d += bytes((-len(d)) % 512)
    return bytes(d)
small = [p for p in samples if os.path.getsize(p) <= 12000]
for k in range(6):
    open(os.path.join(sys.argv[2], 'disk%d' % k), 'wb').write(disk(small[k::6][:8], 6144))
big = [p for p in samples if os.path.getsize(p) > 12000]
open(os.path.join(sys.argv[2], 'disk_mixed'), 'wb').write(disk(big[::4][:10], 4096, 4096))
PY
du -sh "$out"
