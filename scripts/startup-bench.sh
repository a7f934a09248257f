#!/bin/sh
# Start-up benchmark: the program's own start (tessora_startup_probe, the same
# main ended after the event loop's first turn once the main window is shown)
# against a bare 694 x 352 QWidget window (bare_window_probe), offscreen.
# Wall time with hyperfine, peak memory (maximum resident set) with GNU time.
# The two probes run alternately, round by round, so that a busy machine
# slows both alike; the figures are medians over all rounds.
#
#   sh scripts/startup-bench.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build-tests (the test command builds both probes there),
# ROUNDS to 15 (each round: 3 timed runs of each probe and 1 measured run of
# each under GNU time). Needs hyperfine, GNU time and python3.
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build-tests}
ROUNDS=${2:-15}
for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "startup-bench: $tool is missing (sh scripts/install-deps.sh)" >&2; exit 2; }
done
for probe in tessora_startup_probe bare_window_probe; do
  [ -x "$BUILD/$probe" ] || { echo "startup-bench: $BUILD/$probe is missing (cmake --build $BUILD --target $probe)" >&2; exit 2; }
done

# Each probe runs from a program folder of its own, so that Tessora's folders
# and settings file are created there (by the warm-up run) and not in the build.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir "$WORK/tessora" "$WORK/bare"
cp "$BUILD/tessora_startup_probe" "$WORK/tessora/"
cp "$BUILD/bare_window_probe" "$WORK/bare/"
TESSORA="$WORK/tessora/tessora_startup_probe"
BARE="$WORK/bare/bare_window_probe"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$WORK"

"$TESSORA" && "$BARE" || { echo "startup-bench: a probe failed" >&2; exit 1; }

i=1
while [ "$i" -le "$ROUNDS" ]; do
  # Alternate which probe goes first, as well.
  if [ $((i % 2)) -eq 1 ]; then first=$TESSORA; second=$BARE; else first=$BARE; second=$TESSORA; fi
  # hyperfine's warnings about the first run being slower go to a file: the
  # warm-up run and the alternation take care of that.
  hyperfine -N --style none --warmup 1 --runs 3 --export-json "$WORK/time-$i.json" "$first" "$second" \
    >/dev/null 2>"$WORK/hyperfine.err" || { cat "$WORK/hyperfine.err" >&2; exit 1; }
  for p in "$first" "$second"; do
    /usr/bin/time -f "%M" -o "$WORK/mem-$(basename "$p")-$i" "$p"
  done
  i=$((i + 1))
done

python3 - "$WORK" "$TESSORA" "$BARE" "$ROUNDS" <<'EOF'
import glob, json, os, statistics, sys
work, tessora, bare, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
times = {tessora: [], bare: []}
for f in glob.glob(os.path.join(work, "time-*.json")):
    for r in json.load(open(f))["results"]:
        times[r["command"]].extend(r["times"])
def mem(probe):
    return [int(open(f).read().split()[-1]) / 1024.0
            for f in glob.glob(os.path.join(work, "mem-%s-*" % os.path.basename(probe)))]
t_t, t_b = statistics.median(times[tessora]) * 1000, statistics.median(times[bare]) * 1000
m_t, m_b = statistics.median(mem(tessora)), statistics.median(mem(bare))
print("Start-up, offscreen, %d rounds (%d timed runs and %d memory runs per probe), medians:"
      % (rounds, len(times[tessora]), len(mem(tessora))))
print("  %-22s %8s %12s" % ("", "wall", "peak RSS"))
print("  %-22s %6.1f ms %8.1f MiB" % ("tessora_startup_probe", t_t, m_t))
print("  %-22s %6.1f ms %8.1f MiB" % ("bare_window_probe", t_b, m_b))
print("Ratios: wall time %.2fx (goal <= 1.25x), peak memory %.2fx (goal <= 1.15x)" % (t_t / t_b, m_t / m_b))
print("Load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
EOF
