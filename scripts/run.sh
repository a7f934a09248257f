#!/bin/sh
# Installs what is missing, builds Tessora, fills the portable program folder
# dist/ and starts the program from there.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSORA_BUILD_TESTS=OFF -DTESSORA_BUILD_BENCH=OFF
cmake --build build --target dist -j"$(nproc)"
exec ./dist/tessora "$@"
