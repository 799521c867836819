#!/usr/bin/env bash
# Runs the cross-built test programs and a render through the cross-built host under wine, and
# opens the fixture's editor through the host: its screenshot must equal the native build's
# (fixture_editor.png in QX_RENDER_REFERENCE_DIR, written by the native host tests).
#   wine-smoke.sh BIN_DIR WINE_COMMAND
set -uo pipefail
# Window tests need a display: without one, run under a virtual X server of our own.
if [[ -z "${DISPLAY:-}" && -z "${QX_UNDER_XVFB:-}" ]] && command -v xvfb-run >/dev/null; then
  exec env QX_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
bin=$1
wine=$2
cd "$bin" || exit 1
status=0
for t in qx_*_tests.exe; do
  [[ -e "$t" ]] || continue
  echo "--- $t"
  "$wine" "./$t" --gtest_brief=1 || status=1
done
for plugin in Zarkel2.dll qx_fixture.dll; do
  echo "--- render through qxhost.exe $plugin"
  rm -f smoke.wav
  "$wine" ./qxhost.exe "$plugin" --info --notes 0:60:100:0.5,0.25:67:90:0.5 --seconds 1 --out smoke.wav || status=1
  [[ -s smoke.wav ]] || { echo "no WAV written"; status=1; }
done
# The same steps as the native test that wrote the reference picture.
editor_script="wait 50; shot editor-wine.png"
reference_png="${QX_RENDER_REFERENCE_DIR:-}/fixture_editor.png"
echo "--- editor of qx_fixture.dll through qxhost.exe"
rm -f editor-wine.png editor-native.png
if [[ -n "${QX_RENDER_REFERENCE_DIR:-}" && -s $reference_png ]]; then
  cp "$reference_png" editor-native.png
  "$wine" ./qxhost.exe qx_fixture.dll --script "$editor_script; expect editor-native.png" || status=1
else
  echo "(no native screenshot to compare with: the native tests write it)"
  "$wine" ./qxhost.exe qx_fixture.dll --script "$editor_script" || status=1
  [[ -s editor-wine.png ]] || { echo "no screenshot written"; status=1; }
fi
exit $status
