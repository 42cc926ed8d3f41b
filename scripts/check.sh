#!/usr/bin/env bash
# The fast check, for every change: the release build with warnings as
# errors and the whole test suite of that build (the real-world corpus
# included when ../shared/corpus is there), in build-check/. About a minute
# on a machine of 8 cores. scripts/test.sh is the full check.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh
cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQPSD_WERROR=ON >/dev/null
cmake --build build-check -j "$jobs"
ctest --test-dir build-check --output-on-failure -j "$jobs"
