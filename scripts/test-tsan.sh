#!/usr/bin/env bash
# Under ThreadSanitizer (the library and the tests built with
# -fsanitize=thread, clang; any report fails the run): many documents and
# writers on many threads at once through the document API, and the
# library's own worker threads (ZQPSD_THREADS) reading and writing large
# documents, failing ones included, rendering scenes in tiles and documents
# of every mode and depth in bands.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQPSD_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  >/dev/null
cmake --build build-tsan -j "$jobs" --target document_threads_test thread_parity compose_parity
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build-tsan/tests/document_threads_test --gtest_repeat=3
# zqpsd_render of every made-up file of every mode and depth, and of the
# corpus where it is, in bands decoded and drawn on the workers.
ZQPSD_THREADS=8 build-tsan/tests/thread_parity build-tsan/thread-parity \
  "${ZQPSD_CORPUS:-../shared/corpus}" tests/formats/files >/dev/null
ZQPSD_THREADS=8 build-tsan/tests/compose_parity >/dev/null
echo "thread sanitizer: no report"
