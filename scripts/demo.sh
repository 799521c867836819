#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and our host, and renders a short multi-layer phrase
# through the instrument to a WAV file. Prints the peak and RMS level of each channel and where the
# plug-in and the WAV are, and fails when the render's strongest partials do not follow the notes
# (one fixed tone whatever the keys). Arguments are passed on to qxhost after the demo's own.
#   demo.sh [QXHOST OPTIONS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh native
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j"$(nproc)" --target qxhost Zarkel2

product="$root/build/native/bin/Zarkel2.so"
wav="$root/build/demo.wav"
# A rising arpeggio, then a chord over a low note. Every layer listens on every channel: layer 1
# plays the default program; layer 2 is unmuted (entry 712, "Layer 2 Mute") and its wavetable
# generator set an octave up (host index 1280 + 48, "Dig Osc1 Octave" of layer 2: its range -2..7
# spans 0..1 in nine steps, so +1 is 3/9), so each note sounds through two layers.
notes="0:60:90:0.4,0.25:64:86:0.4,0.5:67:82:0.4,0.75:72:90:0.6,1.5:48:70:1.5:2,1.5:60:70:1.5,1.5:64:66:1.5,1.5:67:66:1.5"
"$root/build/native/bin/qxhost" "$product" --notes "$notes" --seconds 3.5 --set 712=0 --set 1328=0.3333 \
    --levels --follow-notes --out "$wav" "$@"
echo
echo "Plug-in: $product"
echo "Demo:    $wav"
