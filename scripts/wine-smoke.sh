#!/usr/bin/env bash
# Runs the cross-built test programs and a render through the cross-built host under wine, and
# opens the fixture's and the product's editors through the host: their screenshots must equal the
# native build's (fixture_editor.png and product_editor.png in QX_RENDER_REFERENCE_DIR, written by
# the native host tests).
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
# The same steps as the native tests that wrote the reference pictures. Those ran with a fresh HOME,
# so the product shows its factory settings (text colour among them); the prefix's registry keeps
# what the test programs above stored, so the product's stored system settings go first.
"$wine" reg delete 'HKCU\Software\Nevrolt' /v Zarkel3SysGlo /f >/dev/null 2>&1
editor_script="wait 50; shot editor-wine.png"
for pair in qx_fixture.dll:fixture_editor.png Zarkel2.dll:product_editor.png; do
  plugin=${pair%%:*}
  reference_png="${QX_RENDER_REFERENCE_DIR:-}/${pair#*:}"
  echo "--- editor of $plugin through qxhost.exe"
  rm -f editor-wine.png editor-native.png
  if [[ -n "${QX_RENDER_REFERENCE_DIR:-}" && -s $reference_png ]]; then
    cp "$reference_png" editor-native.png
    "$wine" ./qxhost.exe "$plugin" --script "$editor_script; expect editor-native.png" || status=1
  else
    echo "(no native screenshot to compare with: the native tests write it)"
    "$wine" ./qxhost.exe "$plugin" --script "$editor_script" || status=1
    [[ -s editor-wine.png ]] || { echo "no screenshot written"; status=1; }
  fi
done
exit $status
