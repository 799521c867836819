#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, only what is missing.
#   setup.sh native   - compilers (g++, clang for the fuzz targets), CMake and Ninja, GoogleTest,
#                       libpng, zlib, libsndfile, and for the GUI kit FreeType and the Liberation
#                       fonts (build-time glyph atlas), Xlib and Xvfb (the X11 window backend and its
#                       test under a virtual display), XTest (real key and mouse input in those tests),
#                       xfwm4 and dbus-daemon (a real reparenting window manager, on a session bus
#                       of its own, for the tests of the kit's windows under one)
#   setup.sh windows  - also the mingw-w64 compilers and wine (64- and 32-bit)
#   setup.sh host     - also a real host to play the plug-in in by hand: Ardour on JACK, the desktop's
#                       file chooser (zenity), xdotool, a screenshot and an xrun counter (python3-jack-client)
#                       to drive and watch them under Xvfb
# While another package manager (an unattended upgrade, apt in another shell) holds the package
# lock, the script says so and waits for it, up to QX_APT_LOCK_WAIT seconds (default 600).
# The test of this script stands in for the package manager: QX_SETUP_PACKAGES replaces the list
# of packages, QX_APT_GET the apt-get command (run without sudo), QX_APT_RETRY_SECONDS the pause
# between tries (default 5).
set -euo pipefail

want=(g++ clang cmake make ninja-build pkg-config libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libsndfile1-dev
      libfreetype-dev fonts-liberation libx11-dev libx11-xcb-dev libxtst-dev xvfb xfwm4 dbus-daemon)
if [[ "${1:-native}" == windows ]]; then
  want+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 dpkg-dev)
elif [[ "${1:-native}" == host ]]; then
  want+=(ardour jackd2 zenity xdotool x11-apps imagemagick python3-jack-client)
fi
[[ -n ${QX_SETUP_PACKAGES:-} ]] && read -r -a want <<<"$QX_SETUP_PACKAGES"

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 && -z ${QX_APT_GET:-} ]] && SUDO=sudo
apt=${QX_APT_GET:-apt-get}
lock_wait=${QX_APT_LOCK_WAIT:-600}
retry=${QX_APT_RETRY_SECONDS:-5}

# locked COMMAND...: runs a package-manager command; while it fails because another process holds
# the package lock, says what it waits for and tries again, for at most $lock_wait seconds.
locked() {
  local log status holder start=$SECONDS
  log=$(mktemp)
  while true; do
    set +e
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    if [[ $status -eq 0 ]] || ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|frontend lock was locked|unable to lock dpkg status database' "$log"; then
      rm -f "$log"
      return "$status"
    fi
    holder=$(sed -n 's/.*Could not get lock \([^ ]*\)\. It is held by process \([0-9]*\) (\([^)]*\)).*/\1, held by process \2 (\3)/p' "$log" | head -1)
    if ((SECONDS - start >= lock_wait)); then
      echo "setup.sh: the package lock${holder:+ (}${holder}${holder:+)} is still held after ${lock_wait} s; run setup.sh again when the other package manager has finished" >&2
      rm -f "$log"
      return 1
    fi
    echo "setup.sh: waiting for another package manager to release the package lock${holder:+ (}${holder}${holder:+)}, at most ${lock_wait} s" >&2
    sleep "$retry"
  done
}

if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || locked $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
locked $SUDO "$apt" update -q
locked $SUDO env DEBIAN_FRONTEND=noninteractive "$apt" install -y -q "${missing[@]}"
