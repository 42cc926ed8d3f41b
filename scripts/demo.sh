#!/usr/bin/env bash
# Builds the library and the zqpsd tool, makes a small layered document from
# three PNG images, then reads it back: its layer table, and every layer
# extracted as a PNG trimmed to its content, with the manifest of where each
# one lies. Everything lands in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh pkg-config libspng-dev
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

demo=build/demo
rm -rf "$demo"
build/zqpsd_sample_pngs "$demo/png"

set -x
build/zqpsd create "$demo/demo.psd" \
  "$demo/png/sky.png:name=Sky" \
  "$demo/png/sun.png@34,4:name=Sun" \
  "$demo/png/label.png@12,30:name=Label:opacity=200"
build/zqpsd info "$demo/demo.psd"
build/zqpsd extract "$demo/demo.psd" "$demo/layers" --trim
ls "$demo/layers"
cat "$demo/layers/manifest.json"
