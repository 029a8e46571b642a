#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need. Safe to run again. (openssl serves the update
# check's certificate test its https site; xdotool and x11-apps's xwd serve trying the Standalone by hand under Xvfb:
# clicking, typing and taking pictures of the screen.)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
    libxcursor-dev libgl-dev libpng-dev libjpeg-dev libxtst-dev
    libcurl4-gnutls-dev
    libgtest-dev libbenchmark-dev liblilv-dev lv2-dev
    xvfb xauth sox openssl
    xdotool x11-apps
    clang-14 libclang-rt-14-dev clang-format-14
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
