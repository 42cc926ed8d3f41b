#!/usr/bin/env bash
# The installed tree, used the way a library user uses it:
#  - `cmake --install` into a temporary prefix puts exactly the expected
#    files there, with the SONAME libzqpsd.so.1 and the version 1.1.0;
#  - a small consumer (tests/install/) builds against that prefix through
#    find_package(zqpsd CONFIG) and through pkg-config, and runs on a
#    document; the installed tool and its manual page work;
#  - the same consumer builds zqpsd as a subdirectory, where the library
#    alone is built and no test, tool or example dependency is looked up.
# Installs what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/install-deps.sh binutils groff-base

work=$root/build-install
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
fail() {
  echo "test-install: $*" >&2
  exit 1
}
quiet() {
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log"
    fail "failed: $*"
  fi
}

echo "== install into a temporary prefix"
# The library and the tool, as a user builds them: no tests.
quiet cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_WERROR=ON \
  -DZQPSD_BUILD_TESTS=OFF -DZQPSD_BUILD_EXAMPLES=OFF
quiet cmake --build "$work/build" -j "$jobs"
quiet cmake --install "$work/build" --prefix "$prefix"

(cd "$prefix" && find . \( -type f -o -type l \) | LC_ALL=C sort) >"$work/installed.txt"
cat >"$work/expected.txt" <<'EOF'
./bin/zqpsd
./include/zqpsd.h
./include/zqpsd_document.h
./include/zqpsd_status.h
./lib/cmake/zqpsd/zqpsdConfig.cmake
./lib/cmake/zqpsd/zqpsdConfigVersion.cmake
./lib/cmake/zqpsd/zqpsdTargets-release.cmake
./lib/cmake/zqpsd/zqpsdTargets.cmake
./lib/libzqpsd.so
./lib/libzqpsd.so.1
./lib/libzqpsd.so.1.1.0
./lib/pkgconfig/zqpsd.pc
./share/doc/zqpsd/CHANGELOG.md
./share/doc/zqpsd/LICENSE
./share/doc/zqpsd/README.md
./share/man/man1/zqpsd.1
EOF
# Every documentation page of docs/ is installed, whatever pages it has.
(cd docs && for page in *.md; do echo "./share/doc/zqpsd/docs/$page"; done) >>"$work/expected.txt"
LC_ALL=C sort -u -o "$work/expected.txt" "$work/expected.txt"
diff -u "$work/expected.txt" "$work/installed.txt" || fail "the installed files differ"

test "$(readlink "$prefix/lib/libzqpsd.so")" = libzqpsd.so.1 || fail "libzqpsd.so link"
test "$(readlink "$prefix/lib/libzqpsd.so.1")" = libzqpsd.so.1.1.0 || fail "libzqpsd.so.1 link"
soname=$(readelf -d "$prefix/lib/libzqpsd.so.1.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
test "$soname" = libzqpsd.so.1 || fail "SONAME is '$soname'"
cmp include/zqpsd.h "$prefix/include/zqpsd.h" || fail "installed header differs"
cmp include/zqpsd_status.h "$prefix/include/zqpsd_status.h" || fail "installed status header differs"
cmp include/zqpsd_document.h "$prefix/include/zqpsd_document.h" ||
  fail "installed document API header differs"
echo "installed: $(wc -l <"$work/installed.txt") files, SONAME $soname"

document=$work/consumer.psd
corpus=$root/../shared/corpus
sample=$(ls "$corpus"/*.psd 2>/dev/null | head -n 1 || true)
run_consumer() {
  local program=$1 out=$2
  "$program" "$out" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$program failed"; }
  grep -q "^zqpsd 1.1.0$" "$work/run.log" || fail "$program: version"
  grep -q "2 layers" "$work/run.log" || { cat "$work/run.log"; fail "$program: layers"; }
  if [ -n "$sample" ]; then
    # A real document too; it may be one the library refuses, but then with
    # a status, not a crash.
    local rc=0
    "$program" "$out" "$sample" >"$work/run.log" 2>&1 || rc=$?
    [ "$rc" -le 1 ] || { cat "$work/run.log"; fail "$program on $sample: exit $rc"; }
  fi
}

echo "== consumer through find_package(zqpsd CONFIG)"
quiet cmake -S tests/install -B "$work/package-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Werror"
quiet cmake --build "$work/package-consumer"
# The imported target carries the library's place: no LD_LIBRARY_PATH.
run_consumer "$work/package-consumer/consumer" "$document"
readelf -d "$work/package-consumer/consumer" | grep -q 'NEEDED.*\[libzqpsd.so.1\]' ||
  fail "the consumer does not need libzqpsd.so.1"

echo "== consumer through pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
test "$(pkg-config --modversion zqpsd)" = 1.1.0 || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" tests/install/consumer.c \
  $(pkg-config --cflags --libs zqpsd)
LD_LIBRARY_PATH=$prefix/lib run_consumer "$work/pc-consumer" "$work/pc-consumer.psd"
unset PKG_CONFIG_PATH

echo "== the installed tool and its manual page"
# The tool finds the library of its own prefix.
"$prefix/bin/zqpsd" --version | grep -q "library version 110" || fail "zqpsd --version"
"$prefix/bin/zqpsd" info "$document" | grep -q "First" || fail "zqpsd info"
warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/zqpsd.1" 2>&1)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"

echo "== consumer with zqpsd as a subdirectory, nothing but the library"
# Finding GoogleTest, Google Benchmark or pkg-config (libspng) at all fails
# the configure step; the library needs only the compiler and its system
# thread library.
quiet cmake -S tests/install -B "$work/subdir-consumer" -G Ninja -DZQPSD_FROM=subdirectory \
  -DZQPSD_SOURCE="$root" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
quiet cmake --build "$work/subdir-consumer" -j "$jobs"
targets=$(ninja -C "$work/subdir-consumer" -t targets all | sed -n 's/^\([^:]*\): .*/\1/p')
for unwanted in zqpsd_cli list_layers zqpsd_internal reader_tests make_sample_psd; do
  ! grep -qx "$unwanted" <<<"$targets" || fail "a subdirectory build has $unwanted"
done
! grep -q zqpsdTargets "$work/subdir-consumer/zqpsd/cmake_install.cmake" ||
  fail "a subdirectory build installs zqpsd"
run_consumer "$work/subdir-consumer/consumer" "$work/subdir-consumer.psd"

rm -rf "$work"
echo "install tests passed"
