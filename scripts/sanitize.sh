#!/bin/sh
# Builds Tessora and every test with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/, the normal compiler) and runs every test (windows offscreen).
# Warnings are not errors here: the sanitizers make GCC warn about the
# standard library (std::regex, std::function) where nothing is wrong.
# Any memory error or undefined behaviour stops the test that shows it, which fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSORA_BUILD_TESTS=ON -DTESSORA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan -j"$(nproc)"
cd build-asan
# LeakSanitizer stays on: the offscreen window tests leave no leak reports
# from Qt or fontconfig, so there is nothing to suppress and any leak fails.
OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
# The Ansible collection's test drives tessora-cli through Python for many
# minutes; the command line's own tests already run it here, so the
# collection is tested once, in the normal pass.
ASAN_OPTIONS="$OPTIONS:strict_string_checks=1" ctest --output-on-failure -j"$(nproc)" -E '^(a11y_atspi|ansible_collection)$'
# The screen-reader check runs the program on a real X server, where the
# system's libxkbcommon-x11 hands strndup a buffer without a terminating NUL
# (a read the strict string check reports inside that library, not in
# Tessora). It runs with every check but that one.
ASAN_OPTIONS="$OPTIONS:strict_string_checks=0" ctest --output-on-failure -R '^a11y_atspi$'
