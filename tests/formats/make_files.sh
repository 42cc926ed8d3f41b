#!/usr/bin/env bash
# Makes the small PSD and PSB files of tests/formats/files/, one of each
# colour mode, depth, compression and version that the reader must take,
# with three independent writers:
#  - ImageMagick (`convert`): RGB, grey, CMYK, indexed and bitmap documents
#    at 8 and 16 bits, raw, RLE and ZIP channels, PSD and PSB;
#  - GIMP (batch mode): layered documents with a group, a layer mask and
#    opacity, RGB, grey and indexed, 8 and 16 bits;
#  - psd-tools' record writer (derive_files.py) for what neither writes:
#    Lab, multichannel, duotone, 32-bit floats, ZIP with prediction,
#    documents without layers and ZIP-compressed merged images.
# Then psd_tools.tsv: what psd-tools decodes from each (psd_tools_dump.py).
# The files are committed so that the tests do not depend on these tools or
# their versions; run this again only to change the set, and say so in
# files/README.md.
# Needs: imagemagick, gimp, python3-psd-tools (Debian's /usr/bin/python3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/files
convert=${CONVERT:-convert}
gimp=${GIMP:-gimp-console-2.10}
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.psd "$out"/*.psb "$out"/psd_tools.tsv

# ---- Sources ----------------------------------------------------------------
# A photograph (ImageMagick's built-in 70 x 46 rose: widths that are not a
# multiple of 8 or 16 leave partial bytes and vector tails), at 8 bits and,
# blurred a little in 16-bit arithmetic, with real 16-bit values; and a
# 31 x 17 layer whose transparency runs from opaque to clear.
"$convert" rose: -depth 8 "$work/photo8.png"
"$convert" rose: -depth 16 -blur 0x0.7 "$work/photo16.png"
"$convert" -size 31x17 gradient:'#f80-#08f' \( -size 17x31 gradient: -rotate 90 \) -alpha off \
  -compose CopyOpacity -composite -depth 16 "$work/over16.png"
"$convert" "$work/over16.png" -depth 8 "$work/over8.png"

# ---- ImageMagick ------------------------------------------------------------
# magick NAME DEPTH COMPRESSION [OPTION...]: the merged image (the two layers
# flattened) and two layers, the photograph and the graded one at (20, 9).
# The options apply to all three; PSB: in the name's place writes PSB.
magick() {
  local name=$1 depth=$2 compression=$3
  shift 3
  local format=""
  [[ $name == *.psb ]] && format=PSB:
  "$convert" \( "$work/photo$depth.png" \( "$work/over$depth.png" -repage +20+9 \) -flatten \) \
    "$work/photo$depth.png" \( "$work/over$depth.png" -repage +20+9 \) "$@" \
    -depth "$depth" -compress "$compression" "$format$out/$name"
}
magick rgb-8-raw.psd 8 None
magick rgb-8-rle.psd 8 RLE
magick rgb-8-zip.psd 8 Zip
magick rgb-8-rle.psb 8 RLE
magick rgb-8-zip.psb 8 Zip
magick rgb-16-raw.psd 16 None
magick rgb-16-rle.psd 16 RLE
magick rgb-16-zip.psd 16 Zip
magick rgb-16-rle.psb 16 RLE
magick gray-8-rle.psd 8 RLE -colorspace Gray
magick gray-8-zip.psb 8 Zip -colorspace Gray
magick gray-16-zip.psd 16 Zip -colorspace Gray
magick cmyk-8-rle.psd 8 RLE -colorspace CMYK
magick cmyk-8-zip.psd 8 Zip -colorspace CMYK
magick cmyk-16-rle.psd 16 RLE -colorspace CMYK
magick cmyk-16-zip.psb 16 Zip -colorspace CMYK
# ImageMagick keeps no transparency in indexed layers.
magick indexed-8-rle.psd 8 RLE -type Palette
# Bitmaps: the photograph alone, dithered to black and white.
"$convert" "$work/photo8.png" "$work/photo8.png" -monochrome -depth 1 -compress RLE \
  "$out/bitmap-1-rle.psd"
"$convert" "$work/photo8.png" "$work/photo8.png" -monochrome -depth 1 -compress None \
  "$out/bitmap-1-raw.psd"

# ---- GIMP -------------------------------------------------------------------
# The photograph under a group that holds the graded layer at (20, 9), 75 %
# opaque, with a layer mask that hides a 10 x 8 rectangle of it. GIMP writes
# RLE channels.
cat >"$work/gimp.scm" <<EOF
(define (make-document file mode depth)
  (let* ((image (car (file-png-load RUN-NONINTERACTIVE "$work/photo8.png" "photo8.png")))
         (photo (car (gimp-image-get-active-layer image)))
         (group 0)
         (over 0))
    (gimp-item-set-name photo "Photo")
    ; GIMP makes indexed images of documents without groups only.
    (if (= mode 1) (gimp-image-convert-grayscale image))
    (if (= mode 2)
        (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 64
                                    FALSE FALSE ""))
    (set! group (car (gimp-layer-group-new image)))
    (gimp-item-set-name group "Group")
    (set! over (car (gimp-file-load-layer RUN-NONINTERACTIVE image "$work/over8.png")))
    (gimp-image-insert-layer image group 0 -1)
    (gimp-image-insert-layer image over group 0)
    (gimp-item-set-name over "Over")
    (gimp-layer-set-offsets over 20 9)
    (gimp-layer-set-opacity over 75)
    (let ((mask (car (gimp-layer-create-mask over ADD-MASK-WHITE))))
      (gimp-layer-add-mask over mask)
      (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 30 13 10 8)
      (gimp-context-set-foreground '(0 0 0))
      (gimp-drawable-edit-fill mask FILL-FOREGROUND)
      (gimp-selection-none image))
    (if (= depth 16) (gimp-image-convert-precision image PRECISION-U16-GAMMA))
    (file-psd-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image))
                   file file 1 0)))
(make-document "$out/gimp-rgb-8.psd" 0 8)
(make-document "$out/gimp-gray-8.psd" 1 8)
(make-document "$out/gimp-indexed-8.psd" 2 8)
(make-document "$out/gimp-rgb-16.psd" 0 16)
(make-document "$out/gimp-gray-16.psd" 1 16)
(gimp-quit 0)
EOF
# Script-Fu reports its errors but still ends well: the files must be there.
"$gimp" -i -d -f -b - <"$work/gimp.scm" >"$work/gimp.log" 2>&1 || true
for f in gimp-rgb-8 gimp-gray-8 gimp-indexed-8 gimp-rgb-16 gimp-gray-16; do
  [ -f "$out/$f.psd" ] || {
    cat "$work/gimp.log"
    exit 1
  }
done

# ---- psd-tools --------------------------------------------------------------
"$python" "$here/derive_files.py" "$out" "$out"

# ---- What psd-tools decodes ---------------------------------------------------
"$python" "$here/psd_tools_dump.py" "$out" >"$out/psd_tools.tsv"
if grep -q '^E' "$out/psd_tools.tsv"; then
  grep '^E' "$out/psd_tools.tsv"
  exit 1
fi
echo "$(find "$out" -name "*.ps[db]" | wc -l) files, $(du -sh "$out" | cut -f1)"
