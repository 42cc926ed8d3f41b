#!/usr/bin/env bash
# The main job on a small built-in example: build the library, make a small
# layered document, open it and print its layer table.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
build/make_sample_psd build/sample.psd
build/list_layers build/sample.psd
