#!/usr/bin/env bash
# The JavaScript package: builds the WebAssembly module (scripts/build-js.sh)
# and the native library's dump programs, checks the package's size and
# TypeScript types, and runs its tests in Node and in headless Chromium:
# the corpus and the benchmark documents against the native library, written
# documents read back by the native library, ag-psd and psd-tools, the
# viewer page against the native flattening, and the packed tarball
# installed into a fresh project. Installs what it needs on a fresh Debian
# machine: emscripten, chromium and psd-tools from Debian; the npm packages
# at the versions locked in js/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-js

scripts/install-deps.sh emscripten chromium python3-psd-tools python3-numpy
tarball=$(scripts/build-js.sh --pack "$work/dist")
(cd js && npm ci --no-audit --no-fund --loglevel=error)

echo "== native library and its dump programs"
cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_BUILD_TESTS=OFF \
  -DZQPSD_BUILD_TOOLS=OFF -DZQPSD_BUILD_EXAMPLES=OFF -DZQPSD_WERROR=ON >/dev/null
cmake --build "$work/native" >/dev/null
for program in dump_document render_document; do
  cc -std=c11 -O2 -Wall -Wextra -Werror -Iinclude "js/test/native/$program.c" \
    -L"$work/native" -lzqpsd -Wl,-rpath,"$work/native" -o "$work/native/$program"
done
export ZQPSD_NATIVE_DUMP=$work/native/dump_document
export ZQPSD_NATIVE_RENDER=$work/native/render_document

echo "== size and types"
# The .wasm and the JavaScript a page loads, each compressed as a server would.
size=0
for f in js/wasm/zqpsd.wasm js/src/*.js; do
  size=$((size + $(gzip -9c "$f" | wc -c)))
done
echo "zqpsd.wasm and its JavaScript: $size bytes after gzip"
[ "$size" -lt 307200 ] || { echo "test-js.sh: over 300 KB after gzip" >&2; exit 1; }
(cd js && npx tsc -p test/types)

# Two of the benchmark documents (the third, photo, is 500 MB): made as
# bench/compare makes them, and cached there for it.
(cd bench/compare-peers && npm ci --no-audit --no-fund --loglevel=error &&
  /usr/bin/python3 -c "import os, run
for kind in ('flat', 'many'): run.document(kind, 1, os.path.abspath('../../build-bench/compare/documents'), 'node')")

echo "== Node"
(cd js && node --test test/node/)
echo "== Chromium"
(cd js && node --test test/browser/)
echo "== the tarball in a fresh project"
(cd js && ZQPSD_PACKAGE=$tarball node --test test/package/)
