#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and our host, and renders a short demo through the
# plug-in to a WAV file. Prints where the plug-in and the WAV are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh native
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j"$(nproc)" --target qxhost qx_fixture Zarkel2

product="$root/build/native/bin/Zarkel2.so"
# The instrument's engine makes no sound yet: the phrase plays through the small test instrument,
# and the product library shows the identity hosts see.
"$root/build/native/bin/qxhost" "$product" --info
plugin="$root/build/native/bin/qx_fixture.so"
wav="$root/build/demo.wav"
# A short phrase: a rising arpeggio, then a chord.
notes="0:60:100:0.4,0.25:64:96:0.4,0.5:67:92:0.4,0.75:72:100:0.6,1.5:60:90:1.5,1.5:64:90:1.5,1.5:67:90:1.5"
"$root/build/native/bin/qxhost" "$plugin" --info --notes "$notes" --seconds 3.5 --out "$wav"
echo
echo "Plug-in: $product"
echo "Played:  $plugin"
echo "Demo:    $wav"
