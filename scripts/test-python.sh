#!/usr/bin/env bash
# The Python package: installs it offline into a fresh virtual environment
# over Debian's Python (pip install --no-build-isolation ./python), checks
# that pip wheel builds a wheel the same way, and runs its tests: the corpus
# against psd-tools, documents written from arrays read back by psd-tools,
# ag-psd (npm, pinned in tests/interop/package-lock.json) and the package,
# threads, and batch conversion on Dask clusters against the command-line
# tool's files (build/zqpsd, built here unless scripts/test.sh has).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

extra=()
# Node from another source than Debian is used as it is.
command -v node >/dev/null && command -v npm >/dev/null || extra+=(nodejs npm)
python/install-deps.sh "${extra[@]}"
(cd tests/interop && npm ci --no-audit --no-fund --loglevel=error)

if [ ! -x build/zqpsd ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build --target zqpsd_cli
fi
export ZQPSD_TOOL=$root/build/zqpsd

work=$root/build-python
rm -rf "$work"
mkdir -p "$work"
# Debian's Python, not the first python3 on PATH: its packages are Debian's.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
pip=("$work/venv/bin/pip" --disable-pip-version-check --no-input --quiet)

"${pip[@]}" wheel --no-build-isolation --no-deps --wheel-dir "$work/wheel" ./python
ls "$work"/wheel/zqpsd-*.whl >/dev/null
"${pip[@]}" install --no-build-isolation ./python
rm -rf python/build python/*.egg-info

cd "$work"  # the installed package, not the sources
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
