#!/usr/bin/env bash
# Line and region coverage of the library reached by a fuzz corpus: builds
# the library and the replay programs with clang's source-based coverage,
# replays every corpus input and prints llvm-cov's report for src/.
# Usage: fuzz/coverage.sh [READER_CORPUS_DIR [WRITER_CORPUS_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
reader_corpus="${1:-build-fuzz/corpus/reader}"
writer_corpus="${2:-build-fuzz/corpus/writer}"
build=build-fuzz-cov
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j8 --target replay_fuzz_reader replay_fuzz_writer >/dev/null
rm -f "$build"/*.profraw
LLVM_PROFILE_FILE="$build/reader-%p.profraw" "$build/tests/replay_fuzz_reader" "$reader_corpus" \
  >/dev/null
if [ -d "$writer_corpus" ]; then
  LLVM_PROFILE_FILE="$build/writer-%p.profraw" "$build/tests/replay_fuzz_writer" "$writer_corpus" \
    >/dev/null
fi
llvm-profdata merge -sparse "$build"/*.profraw -o "$build/fuzz.profdata"
# The replay programs hold the library's code themselves (its static
# archive).
llvm-cov report "$build/tests/replay_fuzz_reader" -object "$build/tests/replay_fuzz_writer" \
  -instr-profile="$build/fuzz.profdata" "$PWD/src" 2>/dev/null | tail -n +1
