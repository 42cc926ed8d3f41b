#!/usr/bin/env bash
# Interoperability with independent PSD tools, both ways:
#  - files that ag-psd (RLE and raw channels) and ImageMagick write are read
#    by the library with the pixels their sources had;
#  - files the library writes, for seeded scenes of every kind, are read by
#    psd-tools, ag-psd and ImageMagick with the same layers, pixels and
#    composite.
# Installs the peers on a fresh Debian machine: python3-psd-tools and
# imagemagick from Debian, ag-psd from npm at the version pinned in
# tests/interop/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

extra=(python3-psd-tools python3-numpy imagemagick)
# Node from another source than Debian is used as it is.
command -v node >/dev/null && command -v npm >/dev/null || extra+=(nodejs npm)
scripts/install-deps.sh "${extra[@]}"
python=/usr/bin/python3  # the Debian Python that has psd_tools
convert=/usr/bin/convert
(cd tests/interop && npm ci --no-audit --no-fund --loglevel=error)

cmake -S . -B build-interop -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_WERROR=ON
cmake --build build-interop -j "$jobs" --target interop_dump interop_scenes

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/peers" "$work/ours"
failed=0

echo "== peers write, zqpsd reads"
node tests/interop/gen_agpsd.mjs "$work/peers"
"$python" tests/interop/gen_magick.py "$convert" "$work/peers"
"$python" tests/interop/check_reader.py build-interop/interop_dump "$work/peers" || failed=1

echo "== zqpsd writes, peers read"
build-interop/interop_scenes "$work/ours"
"$python" tests/interop/check_peers.py "$work/ours" "$convert" "$root/tests/interop" \
  build-interop/interop_dump || failed=1

[ "$failed" = 0 ] && echo "interop tests passed"
exit $failed
