#!/bin/sh
# Remakes the pictures of the user guide: docs/*.png, offscreen grabs of the
# real windows with the same fixture data each time. One command:
#   sh scripts/screenshots.sh
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSORA_BUILD_TESTS=ON >/dev/null
cmake --build build-tests --target tessora_screenshots -j"$(nproc)"
# Offscreen, the bundled DejaVu fonts, no desktop theme, scale 1, English
# number formats: the same pixels on every machine.
env -u QT_QPA_PLATFORMTHEME -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_STYLE_OVERRIDE \
  QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu QT_ENABLE_HIGHDPI_SCALING=0 \
  LC_ALL=C.UTF-8 ./build-tests/tessora_screenshots docs
