#!/usr/bin/env bash
# The main job on a small built-in example: build the library, write a small
# layered document from built-in pixels, read it back and print its layer
# table; then list a document made byte by byte by the tests' builder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
build/write_sample build/sample.psd
build/make_sample_psd build/fixture.psd
build/list_layers build/fixture.psd
