#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and installs its VST3 and LV2 bundles where Linux hosts look.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

artefacts="build/KarsvelTapeDelay_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Karsvel Tape Delay.vst3" "$HOME/.lv2/Karsvel Tape Delay.lv2"
cp -r "$artefacts/VST3/Karsvel Tape Delay.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Karsvel Tape Delay.lv2" "$HOME/.lv2/"

echo
echo "Karsvel Tape Delay is built and installed:"
echo "  VST3:       $HOME/.vst3/Karsvel Tape Delay.vst3"
echo "  LV2:        $HOME/.lv2/Karsvel Tape Delay.lv2"
echo "  Standalone: $PWD/$artefacts/Standalone/Karsvel Tape Delay   (run it directly)"
echo "Open a VST3 or LV2 host (Reaper, Ardour, Carla, ...) and rescan its plug-ins."

# A first listen: a short generated plucked phrase rendered through the built VST3, hosted as a DAW hosts it.
listen="$PWD/build/listen/karsvel-first-listen.wav"
build/tools/render/karsvel_render --plugin "$artefacts/VST3/Karsvel Tape Delay.vst3" --out "$listen" \
    --phrase plucks --bpm 100 --tail 4 \
    --set delayNote=1/8D --set delayMix=40 --set delayFeedback=45 >/dev/null
echo
echo "Listen: $listen"
echo "  (a plucked phrase through the tape delay: dotted eighths at 100 beats per minute, 45 % feedback, 40 % mix)"
