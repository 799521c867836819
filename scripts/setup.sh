#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, only what is missing.
#   setup.sh native   - compilers (g++, clang for the fuzz targets), CMake, GoogleTest, libpng, zlib,
#                       libsndfile, and for the GUI kit FreeType and the Liberation fonts (build-time
#                       glyph atlas), Xlib and Xvfb (the X11 window backend and its test under a
#                       virtual display)
#   setup.sh windows  - also the mingw-w64 compilers and wine (64- and 32-bit)
set -euo pipefail

want=(g++ clang cmake make pkg-config libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libsndfile1-dev
      libfreetype-dev fonts-liberation libx11-dev xvfb)
if [[ "${1:-native}" == windows ]]; then
  want+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 dpkg-dev)
fi

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
