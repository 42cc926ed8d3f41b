#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets in OUT_DIR (default
# build-fuzz/seeds): the real-world files of ../shared/corpus when present,
# and the files that build-fuzz/fuzz_seed_files writes from the test
# fixtures. The reader target takes one leading byte (the size limit) before
# the file; 0 selects the largest limit. Nothing is written into the
# repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
out="${2:-$build/seeds}"
corpus="$root/../shared/corpus"

mkdir -p "$out/reader" "$out/writer" "$out/document" "$out/codec" "$out/render"
prefix_into() {  # prefix_into FILE DIR
    local name
    name="$(basename "$1")"
    { printf '\x00'; cat "$1"; } >"$2/$name"
}
if [ -d "$corpus" ]; then
    for f in "$corpus"/*.psd; do prefix_into "$f" "$out/reader"; done
fi
if [ -x "$build/fuzz_seed_files" ]; then
    tmp="$(mktemp -d)"
    "$build/fuzz_seed_files" "$tmp"
    for f in "$tmp"/*.psd; do [ -e "$f" ] && prefix_into "$f" "$out/reader"; done
    rm -rf "$tmp"
fi
# libFuzzer needs at least one input per target.
[ -n "$(ls -A "$out/writer")" ] || printf 'zqpsd' >"$out/writer/minimal"
# The render target reads a scene from its bytes: a few fixed patterns of
# growing length start it.
for seed in 1 2 3 4 5 6 7 8; do
  awk -v n=$((seed * 97)) -v s="$seed" 'BEGIN { for (i = 1; i <= n; i++) printf "%c", (i * s * 37 + i / 7) % 256 }' \
    LC_ALL=C >"$out/render/pattern-$seed"
done
# Documents of every mode and depth for it too, behind a byte with its top
# bit set (the low bits choose the pixels: 8, 16 bits and float).
for f in "$root"/tests/formats/files/*.ps[db]; do
  for choice in 80 82 83; do
    { printf "\x$choice"; cat "$f"; } >"$out/render/$(basename "$f").$choice"
  done
done
if [ -d "$corpus" ]; then
  for f in "$corpus"/*.psd; do { printf '\x81'; cat "$f"; } >"$out/render/$(basename "$f")"; done
fi
[ -n "$(ls -A "$out/reader")" ] || printf '\x008BPS' >"$out/reader/minimal"
# The document target reads the reader's format: one leading byte (its
# pixel flags), then the file.
cp -r "$out/reader"/. "$out/document"/
# The codec target: the ZIP planes of the made-up files, each behind the six
# bytes that give its depth, mode, prediction and size (fuzz_codec.cpp).
python3 - "$root/tests/formats/files" "$out/codec" <<'PYTHON'
import os, sys
files, out = sys.argv[1], sys.argv[2]
depths = {1: 0, 8: 1, 16: 2, 32: 3}
modes = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 7: 5, 8: 6, 9: 7}
header = {}
for n, line in enumerate(open(os.path.join(files, "psd_tools.tsv"))):
    f = line.rstrip("\n").split("\t")
    if f[0] == "D":
        header[f[1]] = (int(f[3]), int(f[4]))
    if f[0] != "P" or f[2] == "merged" or f[4] not in ("2", "3") or int(f[7]) < 0:
        continue
    mode, depth = header[f[1]]
    w, h, offset, length = int(f[5]) - 1, int(f[6]) - 1, int(f[7]), int(f[8])
    with open(os.path.join(files, f[1]), "rb") as psd:
        psd.seek(offset)
        stream = psd.read(length)
    head = bytes([depths[depth], modes[mode], (f[4] == "3") | (2 if f[3] == "-1" else 0),
                  w & 0xFF, (w >> 8 & 0x0F) | (h >> 8 & 0x0F) << 4, h & 0xFF])
    open(os.path.join(out, f"plane{n}"), "wb").write(head + stream)
PYTHON
echo "seeds: $(ls "$out/reader" | wc -l) reader, $(ls "$out/writer" | wc -l) writer, $(ls "$out/codec" | wc -l) codec in $out"
