#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/install-deps.sh [PACKAGE...]  (extra packages to ensure)
set -euo pipefail

# python3-psd-tools: the tool's tests read what `zqpsd create` makes back with
# psd-tools, under Debian's own Python (/usr/bin/python3).
# libdeflate-dev and zlib1g-dev: the library's inflate of ZIP channels (the
# first where it is found, cmake/ZqPsdInflate.cmake); the tests make their
# streams with zlib. liblcms2-dev: the colour-managed build (ZQPSD_LCMS).
# libspng-dev and nlohmann-json3-dev: the conversion library of the tool and
# the Python package (PNG files, manifests).
packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
  libspng-dev nlohmann-json3-dev libdeflate-dev zlib1g-dev liblcms2-dev python3-psd-tools "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
