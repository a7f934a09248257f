#!/bin/sh
# Compares the speed of a libFuzzer target with the same target at an older commit.
#   sh scripts/fuzz-speed.sh OLD_COMMIT [TARGET] [SECONDS] [ROUNDS]
# TARGET defaults to lang, SECONDS to 30, ROUNDS to 3.
#
# Builds fuzz_TARGET from OLD_COMMIT (exported with git archive into
# build-speed/old-src) and from the working tree, with the same compiler and
# build type as scripts/fuzz.sh, in two kinds:
#   asan   scripts/fuzz.sh's flags: libFuzzer, AddressSanitizer, UBSan
#   plain  libFuzzer only (how the speed of a fuzz target is usually quoted)
# Then, per kind, runs old and new in turn (alternating, as the machine is
# shared) ROUNDS times for SECONDS each: no fork, a fixed seed, a fresh copy of
# the working tree's fuzz/corpus/TARGET, scripts/fuzz.sh's other options.
# CPU time is user + system time of the whole run (start-up included) from
# /usr/bin/time; the inputs are libFuzzer's own count (-print_final_stats).
# Prints per kind the median of the rounds: inputs run, CPU ms per input,
# inputs per CPU second, and how many times faster new is than old.
set -e
cd "$(dirname "$0")/.."
[ $# -ge 1 ] && [ $# -le 4 ] || {
  echo "Usage: sh scripts/fuzz-speed.sh OLD_COMMIT [TARGET] [SECONDS] [ROUNDS]" >&2
  exit 2
}
OLD=$(git rev-parse --verify "$1^{commit}")
TARGET=${2:-lang}
SECS=${3:-30}
ROUNDS=${4:-3}
OUT=build-speed

TESSORA_EXTRA_PACKAGES="clang libclang-rt-14-dev time" sh scripts/install-deps.sh >/dev/null
CXX_FUZZ=clang++-14
command -v "$CXX_FUZZ" >/dev/null 2>&1 || CXX_FUZZ=clang++

# The old sources: git archive keeps the commit's time on every file, so a
# second run with the same commit rebuilds nothing.
mkdir -p "$OUT"
if [ "$(cat "$OUT/old-src.commit" 2>/dev/null)" != "$OLD" ]; then
  rm -rf "$OUT/old-src" "$OUT"/old-asan "$OUT"/old-plain
  mkdir -p "$OUT/old-src"
  git archive "$OLD" | tar -x -C "$OUT/old-src"
  echo "$OLD" >"$OUT/old-src.commit"
fi

build() {  # SOURCE BUILD_FOLDER KIND
  case $3 in
    asan) flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
    plain) flags="-fsanitize=fuzzer-no-link" ;;
  esac
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX_FUZZ" \
    -DTESSORA_BUILD_TESTS=OFF -DTESSORA_BUILD_BENCH=OFF -DTESSORA_BUILD_FUZZERS=ON -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$2" -j"$(nproc)" --target "fuzz_$TARGET" >/dev/null
}

# One run: prints "INPUTS CPU_SECONDS".
run() {  # PROGRAM
  corpus=$(mktemp -d)
  log=$(mktemp)
  cp "fuzz/corpus/$TARGET"/* "$corpus"/
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=1" \
    /usr/bin/time -f "cpu %U %S" "$1" -seed=1 -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 "$corpus" >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    echo "$1 stopped before its time (see above)" >&2
    exit 1
  }
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cpu=$(sed -n 's/^cpu //p' "$log" | awk '{print $1 + $2}')
  rm -rf "$corpus" "$log"
  echo "$inputs $cpu"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "fuzz_$TARGET, old $(git log -1 --format='%h %s' "$OLD" | cut -c1-60)"
echo "new: working tree at $(git log -1 --format=%h HEAD); $ROUNDS rounds of $SECS s each, medians"
printf '%-6s %-4s %10s %14s %16s\n' kind "" inputs "CPU ms/input" "inputs/CPU s"
for kind in asan plain; do
  build "$OUT/old-src" "$OUT/old-$kind" "$kind"
  build . "$OUT/new-$kind" "$kind"
  : >"$OUT/$kind.old"
  : >"$OUT/$kind.new"
  i=0
  while [ $i -lt "$ROUNDS" ]; do
    run "$OUT/old-$kind/fuzz_$TARGET" >>"$OUT/$kind.old"
    run "$OUT/new-$kind/fuzz_$TARGET" >>"$OUT/$kind.new"
    i=$((i + 1))
  done
  for which in old new; do
    ms=$(awk '{printf "%.6f\n", $2 * 1000 / $1}' "$OUT/$kind.$which" | median)
    inputs=$(awk '{print $1}' "$OUT/$kind.$which" | median)
    echo "$ms" >"$OUT/$kind.$which.ms"
    printf '%-6s %-4s %10s %14.4f %16.0f\n' "$kind" "$which" "$inputs" "$ms" "$(echo "$ms" | awk '{print 1000 / $1}')"
  done
  printf '%-6s new is %.0f times faster\n' "$kind" \
    "$(awk 'NR == FNR {o = $1; next} {print o / $1}' "$OUT/$kind.old.ms" "$OUT/$kind.new.ms")"
done
