#!/usr/bin/env bash
# Builds the release packages from scratch and leaves them in dist/:
#   zqpsd-VERSION-linux-x86_64.tar.gz  the installed tree (lib/, include/,
#                                      bin/zqpsd, CMake and pkg-config files,
#                                      manual page, docs), relocatable
#   zqpsd_VERSION_amd64.deb            the same under /usr, multiarch
#   zqpsd-VERSION-windows.zip          x86/ and x64/: zqpsd.dll, libzqpsd.dll.a
#                                      (MinGW), zqpsd.lib (MSVC), zqpsd.def;
#                                      include/zqpsd.h, zqpsd_status.h, zqpsd_document.h, docs, licence
#   zqpsd-VERSION.tgz                  the npm package: the WebAssembly module,
#                                      its ES module glue and TypeScript types
# The Linux packages are made by CPack; the DLLs are cross-built with
# MinGW-w64; the npm package with emscripten (scripts/build-js.sh). Installs
# what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# dpkg-dev and file for the .deb's dependencies (dpkg-shlibdeps), llvm for
# llvm-dlltool, which makes the MSVC import libraries.
scripts/install-deps.sh dpkg-dev file zip llvm g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64

version=$(sed -n 's/^project(zqpsd VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }
work=$root/build-package
dist=$root/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

quiet() {
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log"
    echo "package.sh: failed: $*" >&2
    exit 1
  fi
}
# Configures and builds the library and the tool, no tests or examples.
build() {
  local dir=$1
  shift
  quiet cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_BUILD_TESTS=OFF \
    -DZQPSD_BUILD_EXAMPLES=OFF "$@"
  quiet cmake --build "$dir" -j "$jobs"
}

echo "== Linux archive"
build "$work/linux"
quiet cpack --config "$work/linux/CPackConfig.cmake" -G TGZ -B "$work/cpack-tgz"
mv "$work/cpack-tgz/zqpsd-$version-linux-x86_64.tar.gz" "$dist/"

echo "== Debian package"
# Installed under /usr, the libraries go to the multiarch folder; built with
# the distribution's hardening flags (fortified functions, stack protector,
# read-only relocations bound at load) as Debian's own packages are.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
build "$work/deb" -DCMAKE_INSTALL_PREFIX=/usr -DZQPSD_DEBIAN_PACKAGE=ON \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)"
quiet cpack --config "$work/deb/CPackConfig.cmake" -G DEB -B "$work/cpack-deb"
mv "$work/cpack-deb/zqpsd_${version}_amd64.deb" "$dist/"

echo "== Windows archive"
stage=$work/zqpsd-$version-windows
mkdir -p "$stage/include" "$stage/docs"
for arch in x86 x64; do
  case $arch in
    x86) toolchain=cmake/toolchains/mingw-i686.cmake ;;
    x64) toolchain=cmake/toolchains/mingw-x86_64.cmake ;;
  esac
  build "$work/windows-$arch" --toolchain "$toolchain"
  quiet cmake --install "$work/windows-$arch" --prefix "$work/windows-$arch-prefix" --strip
  installed=$work/windows-$arch-prefix
  mkdir -p "$stage/$arch"
  cp "$installed/bin/zqpsd.dll" "$installed/lib/libzqpsd.dll.a" "$installed/lib/zqpsd.lib" \
    "$installed/lib/zqpsd.def" "$stage/$arch/"
done
cp include/zqpsd.h include/zqpsd_status.h include/zqpsd_document.h "$stage/include/"
mkdir -p "$stage/examples"
cp examples/*.c "$stage/examples/"
cp docs/*.md "$stage/docs/"
cp README.md "$stage/docs/"
# Its own README: what each file is and how to build with it on Windows.
cp cmake/windows/README.md LICENSE CHANGELOG.md "$stage/"
(cd "$work" && zip -q -X -r "$dist/zqpsd-$version-windows.zip" "zqpsd-$version-windows")

echo "== npm package"
quiet scripts/build-js.sh --pack "$dist"

rm -rf "$work"
echo "packages in dist/:"
(cd "$dist" && ls -l)
