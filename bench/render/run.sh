#!/usr/bin/env bash
# The compositor against the merged images of the real documents, next to
# psd-tools' composite(): builds render_check, reads the settings the
# document API does not give yet with psd-tools (TEMPORARY), renders every
# document, runs psd-tools on the same ones and prints the report (markdown).
# Usage: bench/render/run.sh [CORPUS_DIR] [WORK_DIR]   (ZQPSD_THREADS as usual)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${1:-${ZQPSD_CORPUS:-$root/../shared/corpus}}"
work="${2:-$root/build-render}"
python=/usr/bin/python3

"$root/scripts/install-deps.sh" python3-numpy >/dev/null
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" --target render_check >/dev/null
mkdir -p "$work/extras" "$work/images"
"$python" "$root/bench/render/scene_extras.py" "$corpus" "$work/extras"
"$work/build/render_check" "$corpus" "$work/extras" "$work/images" >"$work/ours.tsv"
"$python" "$root/bench/render/psd_tools_render.py" "$corpus" "$work/images" \
  <"$work/ours.tsv" >"$work/psd_tools.tsv"
"$python" "$root/bench/render/report.py" "$work/ours.tsv" "$work/psd_tools.tsv" --files
