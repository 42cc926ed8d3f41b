#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for a
# bounded time, a huge allocation counting as a failure, then replays the
# kept crash inputs. FUZZ_SECONDS sets the time per target (default 120).
# The corpora grow in build-fuzz/corpus/ and are kept between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-120}"
# The document API's target runs half as long: it decodes through the same
# reader that the reader target fuzzes. The codec target, a small one, a
# quarter.
document_seconds=$((seconds / 2))
codec_seconds=$((seconds / 4))
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

scripts/install-deps.sh clang libclang-rt-14-dev llvm

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZQPSD_FUZZ=ON -DZQPSD_BUILD_TESTS=OFF -DZQPSD_BUILD_TOOLS=OFF -DZQPSD_BUILD_EXAMPLES=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_reader fuzz_writer fuzz_document fuzz_codec fuzz_render \
  fuzz_seed_files
fuzz/make-seeds.sh build-fuzz

limits=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30)
failed=0
for target in reader writer document codec render; do
  binary="build-fuzz/fuzz_$target"
  mkdir -p "build-fuzz/corpus/$target" "build-fuzz/artifacts/$target"
  echo "== replaying tests/crashers/$target"
  for input in tests/crashers/"$target"/*; do
    [ -f "$input" ] || continue
    case "$input" in *.md) continue ;; esac
    "$binary" "${limits[@]}" "$input" >/dev/null 2>&1 || { echo "crasher fails: $input"; failed=1; }
  done
  time=$seconds
  [ "$target" = document ] && time=$document_seconds
  [ "$target" = codec ] && time=$codec_seconds
  [ "$target" = render ] && time=$document_seconds
  echo "== fuzz_$target for ${time}s"
  if ! "$binary" "${limits[@]}" -dict=fuzz/psd.dict -max_len=262144 -max_total_time="$time" \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target/" \
      "build-fuzz/corpus/$target" "build-fuzz/seeds/$target" >"build-fuzz/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target found a fault:"
    grep -E 'ERROR|SUMMARY|check failed|^    #' "build-fuzz/fuzz_$target.log" | head -40
    ls "build-fuzz/artifacts/$target"
    failed=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' \
      "build-fuzz/fuzz_$target.log" || true
    tail -n 3 "build-fuzz/fuzz_$target.log" | grep -E 'cov:' || true
  fi
done
exit $failed
