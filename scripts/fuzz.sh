#!/bin/sh
# Fuzzes the readers of outside input with libFuzzer.
#   sh scripts/fuzz.sh TARGET|all SECONDS
# Builds the fuzz programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs TARGET (or each target in
# turn) for SECONDS. The run goes on after a finding; every input that crashes,
# breaks a property or hangs is saved in fuzz/regressions/<target>/, where the
# normal test run replays it. Inputs that only widen the coverage collect in
# build-fuzz/corpus/<target>/ (not checked in). Exit status 1 when something was found.
set -e
cd "$(dirname "$0")/.."
TARGETS="lang settings pargen rules image address version list_identity ping_output update_plan cli_set csv pe_header history"
usage() {
  echo "Usage: sh scripts/fuzz.sh TARGET|all SECONDS   (targets: $TARGETS)" >&2
  exit 2
}
[ $# -eq 2 ] || usage
case "$2" in '' | *[!0-9]*) usage ;; esac
SECONDS_EACH=$2
if [ "$1" = all ]; then
  RUN="$TARGETS"
else
  case " $TARGETS " in *" $1 "*) RUN=$1 ;; *) usage ;; esac
fi

TESSORA_EXTRA_PACKAGES="clang libclang-rt-14-dev" sh scripts/install-deps.sh
CXX_FUZZ=clang++-14
command -v "$CXX_FUZZ" >/dev/null 2>&1 || CXX_FUZZ=clang++
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX_FUZZ" \
  -DTESSORA_BUILD_TESTS=OFF -DTESSORA_BUILD_BENCH=OFF -DTESSORA_BUILD_FUZZERS=ON -DCMAKE_CXX_FLAGS="$SAN"
for t in $RUN; do BUILD="$BUILD fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$(nproc)" --target $BUILD

found=0
for t in $RUN; do
  mkdir -p "build-fuzz/corpus/$t" "fuzz/regressions/$t"
  before=$(ls "fuzz/regressions/$t" | wc -l)
  echo "=== fuzz_$t for $SECONDS_EACH s"
  # Fork mode with one worker keeps fuzzing after a finding; findings go to
  # fuzz/regressions/<target>/, new coverage to build-fuzz/corpus/<target>/.
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=1" \
    "./build-fuzz/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="fuzz/regressions/$t/" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
    >"build-fuzz/fuzz_$t.log" 2>&1 || true
  after=$(ls "fuzz/regressions/$t" | wc -l)
  tail -n 3 "build-fuzz/fuzz_$t.log"
  if [ "$after" -gt "$before" ]; then
    echo "fuzz_$t: $((after - before)) new finding(s) in fuzz/regressions/$t/ (log: build-fuzz/fuzz_$t.log)"
    found=1
  else
    echo "fuzz_$t: nothing found"
  fi
done
exit $found
