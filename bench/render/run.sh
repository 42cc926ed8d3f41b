#!/usr/bin/env bash
# zqpsd_render against the merged images of the real documents, next to
# psd-tools' composite(force=True): builds render_check, renders every
# document on one thread and with ZQPSD_THREADS=8, runs psd-tools on the same
# ones and prints the report (markdown).
# Usage: bench/render/run.sh [CORPUS_DIR] [WORK_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${1:-${ZQPSD_CORPUS:-$root/../shared/corpus}}"
work="${2:-$root/build-render}"
python=/usr/bin/python3

"$root/scripts/install-deps.sh" python3-numpy python3-psd-tools >/dev/null
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" --target render_check >/dev/null
mkdir -p "$work/images" "$work/images8"
ZQPSD_THREADS=1 "$work/build/render_check" --repeat=5 "$corpus" "$work/images" >"$work/ours.tsv"
ZQPSD_THREADS=8 "$work/build/render_check" --repeat=5 "$corpus" "$work/images8" >"$work/ours8.tsv"
"$python" "$root/bench/render/psd_tools_render.py" "$corpus" "$work/images" \
  <"$work/ours.tsv" >"$work/psd_tools.tsv"
"$python" "$root/bench/render/report.py" "$work/ours.tsv" "$work/psd_tools.tsv" \
  --threads "$work/ours8.tsv" --files
