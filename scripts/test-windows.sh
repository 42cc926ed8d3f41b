#!/usr/bin/env bash
# Builds zqpsd.dll for 32-bit and 64-bit Windows with MinGW-w64 and tests both
# under Wine: the library's test suite cross-compiled, the host program that
# loads the DLL at run time, the export tables, and a document that the DLL
# and the Linux library must write byte for byte alike.
# Installs MinGW-w64, Wine and GoogleTest's sources when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# ---- Tools and Wine --------------------------------------------------------
# libz-mingw-w64-dev: zlib for both Windows targets, linked into the DLL;
# libdeflate-dev and zlib1g-dev for the Linux reference build.
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh cmake ninja-build g++ libgtest-dev googletest libz-mingw-w64-dev \
  libdeflate-dev zlib1g-dev
work=$root/build-windows
# The emulator that CMake and ctest run the test programs with.
emulator=$work/wine-run
cat >"$emulator" <<WRAPPER
#!/bin/sh
WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all exec wine "\$@"
WRAPPER
chmod +x "$emulator"

# Runs a command silently, showing its output only when it fails.
quiet() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "failed: $*" >&2
    return 1
  fi
  rm -f "$log"
}

# ---- GoogleTest for each Windows target -----------------------------------
gtest_for() {
  local toolchain=$1 prefix=$2
  [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  echo "building GoogleTest into $prefix"
  quiet cmake -S /usr/src/googletest -B "$prefix-build" -G Ninja --toolchain "$root/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  quiet cmake --build "$prefix-build" -j "$jobs"
  quiet cmake --install "$prefix-build"
}

# ---- The Linux reference for the shared document ---------------------------
quiet cmake -S . -B "$work/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_WERROR=ON
quiet cmake --build "$work/linux" -j "$jobs" --target sample_document
(cd "$work" && linux/tests/windows/sample_document write linux.psd &&
  linux/tests/windows/sample_document dump linux.psd >linux.txt)

for arch in win32 win64; do
  case $arch in
    win32) toolchain=cmake/toolchains/mingw-i686.cmake ;;
    win64) toolchain=cmake/toolchains/mingw-x86_64.cmake ;;
  esac
  echo "== $arch"

  # The DLL exactly as users build it.
  quiet cmake --no-warn-unused-cli -S . -B "build-$arch" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release
  quiet cmake --build "build-$arch" -j "$jobs"
  test -f "build-$arch/zqpsd.dll" -a -f "build-$arch/libzqpsd.dll.a" -a -f "build-$arch/zqpsd.def"

  # The same sources with warnings as errors and every test, run under Wine.
  # All programs land beside the DLL so that Windows finds it.
  gtest_for "$toolchain" "$work/gtest-$arch"
  tests=$work/tests-$arch
  # The emulator carries the prefix, so ctest can be rerun by hand. MinGW's
  # GCC 12 sees out-of-bounds copies in inlined std::vector::insert at -O3
  # that cannot happen; they stay warnings.
  quiet cmake -S . -B "$tests" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DZQPSD_WERROR=ON -DGTest_DIR="$work/gtest-$arch/lib/cmake/GTest" \
    -DCMAKE_CXX_FLAGS="-Wno-error=array-bounds -Wno-error=stringop-overflow" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$tests"
  quiet cmake --build "$tests" -j "$jobs"
  if ! ctest --test-dir "$tests" -j "$jobs" --output-on-failure --timeout 300 >"$tests/ctest.log"; then
    cat "$tests/ctest.log"
    exit 1
  fi
  grep -E "tests passed|tests failed" "$tests/ctest.log"

  # The document the DLL writes is the Linux library's, byte for byte, and
  # both builds decode both files to the same pixels.
  (cd "$work" && run_wine "$tests/sample_document.exe" write "$arch.psd" &&
    run_wine "$tests/sample_document.exe" dump "$arch.psd" >"$arch.txt" &&
    run_wine "$tests/sample_document.exe" dump linux.psd >"$arch-reads-linux.txt")
  cmp "$work/linux.psd" "$work/$arch.psd"
  diff -u "$work/linux.txt" "$work/$arch.txt"
  diff -u "$work/linux.txt" "$work/$arch-reads-linux.txt"
  echo "$arch: the DLL writes the Linux library's bytes and decodes the same pixels"

  # An MSVC-built host: clang in MSVC mode and lld-link stand in for cl and
  # link, and zqpsd.lib must bind its decorated references to the plain names.
  if command -v clang >/dev/null && command -v lld-link >/dev/null; then
    test -f "build-$arch/zqpsd.lib"
    case $arch in
      win32) target=i686-pc-windows-msvc machine=x86 ;;
      win64) target=x86_64-pc-windows-msvc machine=x64 ;;
    esac
    quiet clang --target=$target -O2 -Wall -Werror -c tests/windows/msvc_client.c \
      -o "$tests/msvc_client.obj"
    quiet lld-link -nologo -nodefaultlib -entry:ClientStart -subsystem:console -machine:$machine \
      "$tests/msvc_client.obj" "build-$arch/zqpsd.lib" -out:"$tests/msvc_client.exe"
    wine "$tests/msvc_client.exe"
    echo "$arch: an MSVC-built host links through zqpsd.lib and calls the DLL"
  fi
done
wineserver -k 2>/dev/null || true
echo "windows tests passed"
