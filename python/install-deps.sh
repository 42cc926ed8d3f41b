#!/usr/bin/env bash
# Installs the Debian packages that building, installing and testing the
# zqpsd Python package need, when missing: Debian's Python with venv and its
# headers, NumPy, pybind11, pytest, psd-tools (the tests' peer) and
# dask.distributed (batch conversion); libspng comes with the build's packages.
# No PyPI.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/install-deps.sh python3-venv python3-dev python3-numpy python3-setuptools \
  python3-wheel pybind11-dev python3-pytest python3-psd-tools python3-distributed "$@"
