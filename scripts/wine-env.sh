# Sourced by the scripts that run Windows programs under Wine: installs
# MinGW-w64 and Wine when missing (with the i386 architecture for 32-bit
# programs), and sets up a Wine prefix in build-windows/wineprefix for
# console programs only, no display needed. Defines run_wine, which runs a
# program and drops the carriage returns of its output.
# Needs: root (the caller's directory is the repository).

wine_packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
               binutils-mingw-w64-x86-64 wine wine64 wine32:i386)
wine_missing=()
for p in "${wine_packages[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    wine_missing+=("$p")
done
if [ ${#wine_missing[@]} -gt 0 ]; then
  echo "installing ${wine_missing[*]}"
  wine_sudo=""
  [ "$(id -u)" -eq 0 ] || wine_sudo=sudo
  dpkg --print-foreign-architectures | grep -qx i386 || $wine_sudo dpkg --add-architecture i386
  $wine_sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $wine_sudo apt-get install -y -qq --no-install-recommends \
    "${wine_missing[@]}" >/dev/null
fi

mkdir -p "$PWD/build-windows"
export WINEPREFIX=$PWD/build-windows/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
run_wine() { wine "$@" | tr -d '\r'; }
