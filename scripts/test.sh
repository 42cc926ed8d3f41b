#!/usr/bin/env bash
# Builds everything and runs every test: the release build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the suites in
# scripts/test-*.sh. Installs what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

# Build folders of its own, so that a build/ that a user configured with
# another generator or other options does not get in the way.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_WERROR=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQPSD_SANITIZE=ON \
  -DZQPSD_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

for suite in scripts/test-*.sh; do
  [ -e "$suite" ] || continue
  echo "== $suite"
  bash "$suite"
done
echo "all test suites passed"
