#!/usr/bin/env bash
# Fetches the C sources of zlib for the WebAssembly build from Debian's
# source package, with apt, and prints the folder they are in. emscripten's
# own zlib port would download them from elsewhere.
# Usage: scripts/zlib-source.sh DIR
# apt runs with lists of its own in DIR: the machine's sources, package
# lists and configuration stay as they are. The deb-src line is made from
# the Debian archive the machine already uses, and apt checks the source
# package against the archive's signed index.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
found=$(ls -d "$dir"/zlib-*/ 2>/dev/null | head -1 || true)
if [ -n "$found" ] && [ -f "$found/zlib.h" ]; then
  echo "${found%/}"
  exit 0
fi

# The first main archive of the machine, e.g. "URI bookworm".
read -r uri suite < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' |
  awk '$3 == "main" && $2 !~ /-/ { print $1, $2; exit }')
[ -n "${uri:-}" ] || { echo "zlib-source.sh: no Debian main archive in apt's sources" >&2; exit 1; }
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache"
echo "deb-src $uri $suite main" >"$dir/apt/sources.list"
apt=(apt-get -qq -o Dir::Etc::SourceList="$dir/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache")
# apt's download sandbox user may not write into the caller's folder.
[ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
"${apt[@]}" update
(cd "$dir" && "${apt[@]}" source --download-only zlib)
tar -xf "$dir"/zlib_*.orig.tar.* -C "$dir"
found=$(ls -d "$dir"/zlib-*/ | head -1)
[ -f "$found/zlib.h" ] || { echo "zlib-source.sh: no zlib.h in $found" >&2; exit 1; }
echo "${found%/}"
