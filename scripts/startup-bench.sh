#!/bin/sh
# Start-up benchmark: the program's own start (tessora_startup_probe, the same
# main ended after the event loop's first turn once the main window is shown)
# against a bare 694 x 352 QWidget window (bare_window_probe), offscreen, with
# the same window showing one text (label_window_probe) beside them: what the
# first text of any window costs, and the yardstick the program is held to.
# Wall time with hyperfine, peak memory (maximum resident set) with GNU time.
# The probes run alternately, round by round, so that a busy machine slows
# them alike; the figures are medians over all rounds.
#
#   sh scripts/startup-bench.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build-tests (the test command builds the probes there),
# ROUNDS to 15 (each round: 3 timed runs of each probe and 1 measured run of
# each under GNU time). Needs hyperfine, GNU time and python3.
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build-tests}
ROUNDS=${2:-15}
for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "startup-bench: $tool is missing (sh scripts/install-deps.sh)" >&2; exit 2; }
done
PROBES="tessora_startup_probe bare_window_probe label_window_probe"
for probe in $PROBES; do
  [ -x "$BUILD/$probe" ] || { echo "startup-bench: $BUILD/$probe is missing (cmake --build $BUILD --target $probe)" >&2; exit 2; }
done

# Each probe runs from a program folder of its own, so that Tessora's folders
# and settings file are created there (by the warm-up run) and not in the build.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
RUN=""
for probe in $PROBES; do
  mkdir "$WORK/$probe"
  cp "$BUILD/$probe" "$WORK/$probe/"
  RUN="$RUN $WORK/$probe/$probe"
done
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$WORK"

for p in $RUN; do "$p" || { echo "startup-bench: $p failed" >&2; exit 1; }; done

i=1
while [ "$i" -le "$ROUNDS" ]; do
  # Turn the order round by one probe each round, as well.
  set -- $RUN
  k=$(( (i - 1) % $# ))
  while [ "$k" -gt 0 ]; do first=$1; shift; set -- "$@" "$first"; k=$((k - 1)); done
  # hyperfine's warnings about the first run being slower go to a file: the
  # warm-up run and the alternation take care of that.
  hyperfine -N --style none --warmup 1 --runs 3 --export-json "$WORK/time-$i.json" "$@" \
    >/dev/null 2>"$WORK/hyperfine.err" || { cat "$WORK/hyperfine.err" >&2; exit 1; }
  for p in "$@"; do
    /usr/bin/time -f "%M" -o "$WORK/mem-$(basename "$p")-$i" "$p"
  done
  i=$((i + 1))
done

python3 - "$WORK" "$ROUNDS" $RUN <<'PY'
import glob, json, os, statistics, sys
work, rounds, probes = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {p: [] for p in probes}
for f in glob.glob(os.path.join(work, "time-*.json")):
    for r in json.load(open(f))["results"]:
        times[r["command"]].extend(r["times"])
def mem(probe):
    return [int(open(f).read().split()[-1]) / 1024.0
            for f in glob.glob(os.path.join(work, "mem-%s-*" % os.path.basename(probe)))]
wall = {p: statistics.median(times[p]) * 1000 for p in probes}
peak = {p: statistics.median(mem(p)) for p in probes}
name = {p: os.path.basename(p) for p in probes}
tessora, bare, label = probes
print("Start-up, offscreen, %d rounds (%d timed runs and %d memory runs per probe), medians:"
      % (rounds, len(times[tessora]), len(mem(tessora))))
print("  %-22s %8s %12s   %-24s %s" % ("", "wall", "peak RSS", "against the bare window", "against one text"))
for p in probes:
    print("  %-22s %6.1f ms %8.1f MiB   %.2fx, %.2fx%14s %.2fx, %.2fx"
          % (name[p], wall[p], peak[p], wall[p] / wall[bare], peak[p] / peak[bare], "",
             wall[p] / wall[label], peak[p] / peak[label]))
print("Against the window with one text: wall time %.2fx (goal <= 1.15x), peak memory %.2fx (goal <= 1.10x)"
      % (wall[tessora] / wall[label], peak[tessora] / peak[label]))
print("One text alone (label_window_probe) takes %.2fx and %.2fx of the bare window."
      % (wall[label] / wall[bare], peak[label] / peak[bare]))
print("Load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
PY
