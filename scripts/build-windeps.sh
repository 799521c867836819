#!/usr/bin/env bash
# Builds zlib and libpng as static libraries for both Windows targets from Debian's own source
# packages, into a cache folder outside the work tree (reused on later runs):
#   $QX_WINDEPS/{x86_64,i686}/{include,lib}
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
: "${QX_WINDEPS:=${XDG_CACHE_HOME:-$HOME/.cache}/quendrix/windeps}"
stamp="$QX_WINDEPS/.built-v1"
[[ -f "$stamp" ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
src="$QX_WINDEPS/src"
mkdir -p "$src"

# apt-get source needs a deb-src entry for the configured Debian mirror.
if ! ls "$src"/zlib-*/CMakeLists.txt >/dev/null 2>&1 || ! ls "$src"/libpng1.6-*/CMakeLists.txt >/dev/null 2>&1; then
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    uris=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    : "${uris:=http://deb.debian.org/debian}"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uris" | $SUDO tee /etc/apt/sources.list.d/quendrix-src.sources >/dev/null
    $SUDO apt-get update -q
  fi
  (cd "$src" && apt-get source -q --download-only zlib/bookworm libpng1.6/bookworm)
  (cd "$src" && for d in *.dsc; do dpkg-source -q -x --skip-patches "$d" >/dev/null 2>&1 || true; done)
fi
zlib_dir=$(ls -d "$src"/zlib-*/ | head -n1)
png_dir=$(ls -d "$src"/libpng1.6-*/ | head -n1)

for arch in x86_64 i686; do
  tc="$here/cmake/toolchain-mingw64.cmake"
  [[ $arch == i686 ]] && tc="$here/cmake/toolchain-mingw32.cmake"
  prefix="$QX_WINDEPS/$arch"
  b="$QX_WINDEPS/build/$arch"
  # zlib: only the static library (Debian's tarball has no win32/ folder for the rest).
  cmake -S "$zlib_dir" -B "$b/zlib" -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$b/zlib" --target zlibstatic -j"$(nproc)" >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$b/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$zlib_dir/zlib.h" "$b/zlib/zconf.h" "$prefix/include/"
  cmake -S "$png_dir" -B "$b/png" -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" >/dev/null
  cmake --build "$b/png" -j"$(nproc)" >/dev/null
  cmake --install "$b/png" >/dev/null
done
touch "$stamp"
echo "Windows libraries ready in $QX_WINDEPS"
