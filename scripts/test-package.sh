#!/usr/bin/env bash
# The release packages, made by scripts/package.sh, used as a user uses them:
#  - the Linux archive unpacked anywhere: a consumer builds against it with
#    find_package and runs, and so does its tool;
#  - the Debian package: `dpkg -i` installs it, a consumer builds through
#    find_package and pkg-config with no paths given and runs, the tool and
#    its manual page are there, and `dpkg -r` removes every file again;
#  - the Windows archive holds both DLLs, their import libraries, the .def
#    file and the header, and host programs built from the unpacked archive
#    alone (MinGW, and the MSVC way through zqpsd.lib) run under Wine.
# Installs what it needs on a fresh Debian machine; needs root for dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh binutils clang lld lintian
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
fail() {
  echo "test-package: $*" >&2
  exit 1
}

bash scripts/package.sh
version=$(sed -n 's/^project(zqpsd VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tarball=dist/zqpsd-$version-linux-x86_64.tar.gz
deb=dist/zqpsd_${version}_amd64.deb
zipfile=dist/zqpsd-$version-windows.zip
for f in "$tarball" "$deb" "$zipfile"; do test -f "$f" || fail "$f is missing"; done

work=$(mktemp -d)
installed_by_test=0
cleanup() {
  if [ "$installed_by_test" = 1 ]; then $SUDO dpkg -r zqpsd >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Builds tests/install's consumer against zqpsd found in $1 (empty: the
# system's own places) and runs it; $2 names the build.
consume_with_cmake() {
  local prefix=$1 name=$2
  cmake -S tests/install -B "$work/$name" -G Ninja ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} \
    -DCMAKE_C_FLAGS="-Wall -Werror" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "$name: the consumer does not build"; }
  "$work/$name/consumer" "$work/$name.psd" | grep -q "2 layers" || fail "$name: the consumer fails"
}

echo "== $tarball, unpacked"
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
unpacked=$work/unpacked/zqpsd-$version-linux-x86_64
for f in bin/zqpsd include/zqpsd.h include/zqpsd_document.h lib/libzqpsd.so.1 lib/cmake/zqpsd/zqpsdConfig.cmake \
  lib/pkgconfig/zqpsd.pc share/man/man1/zqpsd.1 share/doc/zqpsd/LICENSE share/doc/zqpsd/docs/api.md; do
  test -e "$unpacked/$f" || fail "the archive lacks $f"
done
consume_with_cmake "$unpacked" tarball-consumer
"$unpacked/bin/zqpsd" info "$work/tarball-consumer.psd" | grep -q Second || fail "the archive's tool"

echo "== $deb"
dpkg-deb -f "$deb" Depends | grep -q libspng0 || fail "the package does not depend on libspng0"
# Debian's checks of a package: no error (its warnings ask for a split into
# libzqpsd1 and libzqpsd-dev, which this one package is not).
lintian --fail-on error "$deb" || fail "lintian finds errors in $deb"
# Built with the distribution's hardening flags: every program and library
# bound at load with read-only relocations and stack protection, and the
# tool's string and memory calls fortified.
mkdir -p "$work/deb-files"
dpkg-deb -x "$deb" "$work/deb-files"
# (readelf's output is read whole: grep -q would end the pipe early.)
for f in usr/bin/zqpsd "usr/lib/x86_64-linux-gnu/libzqpsd.so.$version"; do
  elf=$work/deb-files/$f
  grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$(readelf -d "$elf")" || fail "$f is not bound now"
  grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$f has no read-only relocations"
  grep -q __stack_chk_fail <<<"$(readelf --dyn-syms -W "$elf")" || fail "$f has no stack protector"
done
grep -Eq '__[a-z]+_chk' <<<"$(readelf --dyn-syms -W "$work/deb-files/usr/bin/zqpsd")" ||
  fail "the tool's calls are not fortified"
if dpkg-query -W -f='${Status}' zqpsd 2>/dev/null | grep -q "install ok installed"; then
  # Left by an earlier run that was stopped before its clean-up.
  echo "removing the zqpsd package installed before this test"
  $SUDO dpkg -r zqpsd >/dev/null
fi
$SUDO dpkg -i "$deb" >/dev/null
installed_by_test=1
files=$(dpkg -L zqpsd)
for f in /usr/bin/zqpsd /usr/include/zqpsd.h /usr/lib/x86_64-linux-gnu/libzqpsd.so.1.1.0 \
  /usr/lib/x86_64-linux-gnu/cmake/zqpsd/zqpsdConfig.cmake \
  /usr/lib/x86_64-linux-gnu/pkgconfig/zqpsd.pc /usr/share/man/man1/zqpsd.1.gz \
  /usr/share/doc/zqpsd/copyright /usr/share/doc/zqpsd/changelog.gz; do
  grep -qx "$f" <<<"$files" || fail "the package lacks $f"
  test -e "$f" || fail "$f is not installed"
done
zqpsd --version | grep -q "library version 110" || fail "the installed zqpsd"
consume_with_cmake "" deb-consumer
zqpsd info "$work/deb-consumer.psd" | grep -q First || fail "zqpsd info"
test "$(pkg-config --modversion zqpsd)" = "$version" || fail "pkg-config finds no zqpsd"
test -z "$(pkg-config --cflags zqpsd)" || fail "pkg-config gives a system include path"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" tests/install/consumer.c \
  $(pkg-config --cflags --libs zqpsd)
"$work/pc-consumer" "$work/pc-consumer.psd" | grep -q "2 layers" || fail "the pkg-config consumer"
$SUDO dpkg -r zqpsd >/dev/null
installed_by_test=0
dpkg-query -W -f='${Status}' zqpsd 2>/dev/null | grep -q "install ok installed" &&
  fail "zqpsd is still installed"
while read -r f; do
  # Folders that other packages own stay; every file of ours goes.
  [ -d "$f" ] && [ ! -L "$f" ] && continue
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "dpkg -r left $f"
done <<<"$files"
for d in /usr/lib/x86_64-linux-gnu/cmake/zqpsd /usr/share/doc/zqpsd; do
  test ! -e "$d" || fail "dpkg -r left $d"
done
# The package has no configuration files: purging leaves no trace in dpkg.
$SUDO dpkg -P zqpsd >/dev/null
! dpkg-query -W zqpsd >/dev/null 2>&1 || fail "dpkg still knows zqpsd after a purge"

echo "== $zipfile, unpacked"
mkdir -p "$work/windows"
unzip -q "$zipfile" -d "$work/windows"
win=$work/windows/zqpsd-$version-windows
for f in README.md include/zqpsd.h include/zqpsd_document.h LICENSE docs/api.md docs/windows.md \
  docs/README.md examples/list_layers.c examples/write_layers.c \
  x86/zqpsd.dll x86/libzqpsd.dll.a x86/zqpsd.lib x86/zqpsd.def \
  x64/zqpsd.dll x64/libzqpsd.dll.a x64/zqpsd.lib x64/zqpsd.def; do
  test -f "$win/$f" || fail "the Windows archive lacks $f"
done
objdump -f "$win/x86/zqpsd.dll" | grep -q "file format pei-i386" || fail "x86/zqpsd.dll is not x86"
objdump -f "$win/x64/zqpsd.dll" | grep -q "file format pei-x86-64" || fail "x64/zqpsd.dll is not x64"
for arch in x86 x64; do
  case $arch in
    x86) triple=i686-w64-mingw32 target=i686-pc-windows-msvc machine=x86 ;;
    x64) triple=x86_64-w64-mingw32 target=x86_64-pc-windows-msvc machine=x64 ;;
  esac
  host=$work/host-$arch
  mkdir -p "$host"
  cp "$win/$arch/zqpsd.dll" "$host/"
  # MinGW: the header and libzqpsd.dll.a of the archive, nothing else.
  "$triple-gcc" -std=c11 -O2 -Wall -Werror -static -I"$win/include" tests/install/consumer.c \
    -L"$win/$arch" -lzqpsd -o "$host/consumer.exe"
  (cd "$host" && run_wine ./consumer.exe written.psd) | grep -q "2 layers" ||
    fail "$arch: the MinGW-built host fails under Wine"
  # The archive's examples, built as its README says.
  for example in write_layers list_layers; do
    (cd "$win" && "$triple-gcc" -std=c11 -Wall -Werror "examples/$example.c" -Iinclude -L$arch \
      -lzqpsd -o "$host/$example.exe") || fail "$arch: examples/$example.c does not build"
  done
  (cd "$host" && run_wine ./write_layers.exe two.psd >/dev/null && run_wine ./list_layers.exe two.psd) |
    grep -q "2 layers" || fail "$arch: the archive's examples fail under Wine"
  # The MSVC way: clang in MSVC mode and lld-link, through zqpsd.lib.
  clang --target=$target -O2 -Wall -Werror -c tests/windows/msvc_client.c -o "$host/msvc.obj"
  lld-link -nologo -nodefaultlib -entry:ClientStart -subsystem:console -machine:$machine \
    "$host/msvc.obj" "$win/$arch/zqpsd.lib" -out:"$host/msvc_client.exe"
  (cd "$host" && wine ./msvc_client.exe) || fail "$arch: the MSVC-built host fails under Wine"
  echo "$arch: hosts built from the archive alone run under Wine"
done
wineserver -k 2>/dev/null || true

echo "package tests passed"
