#!/usr/bin/env bash
# Builds the WebAssembly module of the JavaScript package with Debian's
# emscripten (in build-js/wasm) and puts it where the package's sources
# load it (js/wasm/zqpsd.wasm). With --pack DIR it also packs the npm
# tarball, zqpsd-VERSION.tgz, into DIR. zlib, the inflate library of ZIP
# channels, is built into the module from the C sources of Debian's source
# package (scripts/zlib-source.sh, fetched once into build-js/zlib-source).
# Installs emscripten when missing. Further arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

pack=""
while [ $# -gt 0 ]; do
  case $1 in
    --pack) pack=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) break ;;
  esac
done
extra=(emscripten bzip2 xz-utils)
command -v node >/dev/null && command -v npm >/dev/null || extra+=(nodejs npm)
scripts/install-deps.sh "${extra[@]}" >&2

zlib_source=$(scripts/zlib-source.sh build-js/zlib-source)
cmake -S . -B build-js/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_WERROR=ON \
  --toolchain cmake/toolchains/wasm32-emscripten.cmake -DZQPSD_WASM_ZLIB_SOURCE="$zlib_source" \
  "$@" >/dev/null
cmake --build build-js/wasm >&2
mkdir -p js/wasm
cp build-js/wasm/js/zqpsd.wasm js/wasm/zqpsd.wasm

# The package's version is the library's.
version=$(sed -n 's/^project(zqpsd VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "\"version\": \"$version\"" js/package.json || {
  echo "build-js.sh: js/package.json's version is not the library's $version" >&2
  exit 1
}

if [ -n "$pack" ]; then
  # Packed from a staging copy with the licence beside it.
  stage=$root/build-js/package
  rm -rf "$stage"
  mkdir -p "$stage/wasm"
  cp -r js/package.json js/README.md js/src "$stage/"
  cp LICENSE "$stage/"
  cp js/wasm/zqpsd.wasm "$stage/wasm/"
  (cd "$stage" && npm pack --silent --pack-destination "$pack" >/dev/null)
  echo "$pack/zqpsd-$version.tgz"
fi
