#!/bin/bash
# Bulk speed of tessora-cli: COUNT configurations (default 1,000) imported
# from one CSV table, then built in one call, each timed with hyperfine.
# Prints the median per configuration. The configurations lie in a folder
# inside BUILD_DIR, so on the disk of the build (not on a tmpfs /tmp, where
# a flush costs nothing); the file system is printed with the figures.
#
#   bash scripts/build-bench.sh [BUILD_DIR] [COUNT] [RUNS]
#
# BUILD_DIR defaults to build-tests, COUNT to 1000, RUNS to 5. With
# TESSORA_BENCH_OTHER_CLI=/path/to/an/older/tessora-cli the build is timed
# with that program too, on the same folders (the figures before a change).
# Needs hyperfine and python3 (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-tests}
COUNT=${2:-1000}
RUNS=${3:-5}
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "build-bench: $tool is missing" >&2; exit 2; }
done
CLI=$(realpath "$BUILD/tessora-cli")
[ -x "$CLI" ] || { echo "build-bench: build tessora-cli in $BUILD first" >&2; exit 2; }
OTHER=${TESSORA_BENCH_OTHER_CLI:-}
WORK=$(mktemp -d "$(realpath "$BUILD")/build-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# One row per converter: EtherNet/IP at 10.A.B.10, Modbus TCP at 10.A.B.11.
{
  echo "folder,eip.ip,eip.mask,eip.gateway,eip.in,eip.out,mb.ip,mb.mask,mb.gateway,mb.port"
  for i in $(seq 1 "$COUNT"); do
    a=$(( i / 250 + 1 )); b=$(( i % 250 ))
    printf 'F%05d,10.%d.%d.10,255.255.255.0,10.%d.%d.1,496,496,10.%d.%d.11,255.255.255.0,none,502\n' \
      "$i" "$a" "$b" "$a" "$b" "$a" "$b"
  done
} > plant.csv
"$CLI" -q import plant.csv
"$CLI" -q build F*

echo "build-bench: $COUNT configurations in $WORK"
df -T . | tail -n 1 | awk '{print "build-bench: file system " $2 " on " $1}'
echo "build-bench: load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

commands=("$CLI -q import plant.csv" "$CLI -q build F*")
[ -n "$OTHER" ] && commands+=("$(realpath "$OTHER") build F* >/dev/null")
hyperfine --warmup 1 --runs "$RUNS" --export-json times.json "${commands[@]}"
"$CLI" -q check F*
"$CLI" -q verify F*/bin/bank.bin
python3 - "$COUNT" times.json <<'PY'
import json, sys
count = int(sys.argv[1])
for r in json.load(open(sys.argv[2]))["results"]:
    times = sorted(r["times"])
    median = times[len(times) // 2]
    print(f"build-bench: {median * 1000 / count:7.3f} ms per configuration  ({median:.3f} s)  {r['command']}")
PY
