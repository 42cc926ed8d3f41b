#!/usr/bin/env bash
# Builds the library and the zqpsd tool, makes a small layered document from
# three PNG images, then reads it back: its layer table, and every layer
# extracted as a PNG trimmed to its content, with the manifest of where each
# one lies. It builds in build-demo/, its own folder, and everything lands in
# build-demo/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh pkg-config libspng-dev
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_BUILD_TESTS=OFF \
  -DZQPSD_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" >/dev/null

demo=build-demo/demo
rm -rf "$demo"
build-demo/zqpsd_sample_pngs "$demo/png"

set -x
build-demo/zqpsd create "$demo/demo.psd" \
  "$demo/png/sky.png:name=Sky" \
  "$demo/png/sun.png@34,4:name=Sun" \
  "$demo/png/label.png@12,30:name=Label:opacity=200"
build-demo/zqpsd info "$demo/demo.psd"
build-demo/zqpsd extract "$demo/demo.psd" "$demo/layers" --trim
ls "$demo/layers"
cat "$demo/layers/manifest.json"
