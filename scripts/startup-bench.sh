#!/bin/sh
# Start-up benchmark: the program's own start (tessora_startup_probe, the same
# main) against a bare 694 x 352 QWidget window (bare_window_probe), with the
# same window showing one text (label_window_probe) beside them: what the first
# text of any window costs, and the yardstick the program is held to. Every
# probe ends by the same rule (bench/startup/Probe_End.h): the event loop's
# turn after the one in which its window was first exposed, that is mapped on
# the screen and painted.
# Wall time with hyperfine, peak memory (maximum resident set) with GNU time.
# The probes run alternately, round by round, so that a busy machine slows
# them alike; the figures are medians over all rounds.
#
#   sh scripts/startup-bench.sh [--x11] [BUILD_DIR] [ROUNDS]
#
# Offscreen (Qt's offscreen platform) by default. With --x11 the probes run on
# an X server of their own (Xvfb, on a display number it picks, without a
# window manager, so a window is mapped as soon as it asks), from exec until
# their window is mapped there and painted. No probe gets a D-Bus session bus
# (its address names a socket that does not exist), so none of them tries to
# start one. BUILD_DIR defaults to build-tests (the test command builds the
# probes there), ROUNDS to 15 (each round: 3 timed runs of each probe and 1
# measured run of each under GNU time). Needs hyperfine, GNU time and python3,
# and Xvfb for --x11 (all in scripts/install-deps.sh).
set -e
cd "$(dirname "$0")/.."
MODE=offscreen
if [ "$1" = --x11 ]; then MODE=x11; shift; fi
BUILD=${1:-build-tests}
ROUNDS=${2:-15}
TOOLS="hyperfine /usr/bin/time python3"
[ "$MODE" = x11 ] && TOOLS="$TOOLS Xvfb"
for tool in $TOOLS; do
  command -v "$tool" >/dev/null 2>&1 || { echo "startup-bench: $tool is missing (sh scripts/install-deps.sh)" >&2; exit 2; }
done
PROBES="tessora_startup_probe bare_window_probe label_window_probe"
for probe in $PROBES; do
  [ -x "$BUILD/$probe" ] || { echo "startup-bench: $BUILD/$probe is missing (cmake --build $BUILD --target $probe)" >&2; exit 2; }
done

# Each probe runs from a program folder of its own, so that Tessora's folders
# and settings file are created there (by the warm-up run) and not in the build.
WORK=$(mktemp -d)
XVFB=""
trap '[ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
RUN=""
for probe in $PROBES; do
  mkdir "$WORK/$probe"
  cp "$BUILD/$probe" "$WORK/$probe/"
  RUN="$RUN $WORK/$probe/$probe"
done
export XDG_RUNTIME_DIR="$WORK"
if [ "$MODE" = x11 ]; then
  # Xvfb writes the display number it chose to file descriptor 3 once it
  # accepts clients.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" 2>"$WORK/xvfb.err" &
  XVFB=$!
  n=0
  while [ ! -s "$WORK/display" ]; do
    kill -0 "$XVFB" 2>/dev/null && [ "$n" -lt 100 ] || { echo "startup-bench: Xvfb did not start" >&2; cat "$WORK/xvfb.err" >&2; exit 1; }
    sleep 0.1; n=$((n + 1))
  done
  export DISPLAY=":$(cat "$WORK/display")"
  export QT_QPA_PLATFORM=xcb
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
else
  export QT_QPA_PLATFORM=offscreen
fi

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

python3 - "$WORK" "$ROUNDS" "$MODE" $RUN <<'PY'
import glob, json, os, statistics, sys
work, rounds, mode, probes = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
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
where = "on an X server (Xvfb), until the window is mapped and painted" if mode == "x11" else "offscreen"
print("Start-up, %s, %d rounds (%d timed runs and %d memory runs per probe), medians:"
      % (where, rounds, len(times[tessora]), len(mem(tessora))))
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
