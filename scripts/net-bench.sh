#!/bin/bash
# Benchmarks of a whole line of converters, inside two private network
# namespaces joined by a veth pair (nothing leaves the machine):
#   - discover --range over a /22 whose every address answers (the stand-in
#     converter in range mode, the range made local to its namespace with
#     `ip route add local ... dev lo`), at the default rate;
#   - probe of 1,000 configuration folders whose devices all answer;
#   - probe of 1,000 folders whose devices are silent (their addresses are
#     routed to a namespace that drops the packets without a word), with the
#     default time-out.
# Wall times with hyperfine; each run's result is checked as well (devices
# listed, exit status), so that a fast wrong answer is no figure.
#
#   sudo bash scripts/net-bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build-tests (tessora-cli and tessora_fake_converter),
# RUNS to 5. Needs root, ip (iproute2), hyperfine and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-tests}
RUNS=${2:-5}
for tool in ip hyperfine python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "net-bench: $tool is missing" >&2; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "net-bench: network namespaces need root" >&2; exit 2; }
CLI=$(realpath "$BUILD/tessora-cli")
FAKE=$(realpath "$BUILD/tessora_fake_converter")
[ -x "$CLI" ] && [ -x "$FAKE" ] || { echo "net-bench: build tessora-cli and tessora_fake_converter in $BUILD" >&2; exit 2; }

# Names of this run only, so that nothing of another run or of the machine is touched.
FINDER=tnb-finder-$$
DEVICE=tnb-device-$$
V0=tnb0-$$
V1=tnb1-$$
WORK=$(mktemp -d)
FAKE_PID=
cleanup() {
  [ -n "$FAKE_PID" ] && kill "$FAKE_PID" 2>/dev/null || true
  ip netns del "$FINDER" 2>/dev/null || true
  ip netns del "$DEVICE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

ANSWERING=10.80.0.0/22      # EtherNet/IP addresses that answer
ANSWERING_MB=10.82.0.0/22   # Modbus TCP addresses that answer
SILENT=10.81.0.0/22         # EtherNet/IP addresses that keep silent
SILENT_MB=10.83.0.0/22      # Modbus TCP addresses that keep silent

ip netns add "$FINDER"
ip netns add "$DEVICE"
ip link add "$V0" netns "$FINDER" type veth peer name "$V1" netns "$DEVICE"
ip -n "$FINDER" link set lo up
ip -n "$FINDER" addr add 10.77.0.1/24 brd + dev "$V0"
ip -n "$FINDER" link set "$V0" up
ip -n "$DEVICE" link set lo up
ip -n "$DEVICE" addr add 10.77.0.2/24 brd + dev "$V1"
ip -n "$DEVICE" link set "$V1" up
for range in $ANSWERING $ANSWERING_MB; do
  ip -n "$DEVICE" route add local "$range" dev lo
done
# The device namespace forwards the silent ranges into a blackhole: dropped
# without an ICMP answer, as by a firewall, so every question times out.
ip netns exec "$DEVICE" sysctl -qw net.ipv4.ip_forward=1
for range in $SILENT $SILENT_MB; do
  ip -n "$DEVICE" route add blackhole "$range"
done
for range in $ANSWERING $ANSWERING_MB $SILENT $SILENT_MB; do
  ip -n "$FINDER" route add "$range" via 10.77.0.2
done

# One stand-in process answers at every local address of its namespace.
ip netns exec "$DEVICE" "$FAKE" "$ANSWERING" >"$WORK/fake.log" 2>&1 &
FAKE_PID=$!
for _ in $(seq 50); do grep -q answering "$WORK/fake.log" && break; sleep 0.1; done
grep -q answering "$WORK/fake.log" || { cat "$WORK/fake.log" >&2; exit 1; }

# 1,000 configurations of each kind: EtherNet/IP at 10.80.x.y (10.81.x.y),
# Modbus TCP at 10.82.x.y (10.83.x.y), written by tessora-cli itself.
python3 - "$WORK" <<'EOF'
import sys
work = sys.argv[1]
with open(f"{work}/make.sh", "w") as f:
    for kind, eip, mb in (("answering", 80, 82), ("silent", 81, 83)):
        for i in range(1, 1001):
            a, b = (i - 1) // 254, (i - 1) % 254 + 1
            folder = f"{work}/{kind}/F{i:04d}"
            f.write(f'"$CLI" new {folder} >/dev/null && "$CLI" set {folder} eip.ip=10.{eip}.{a}.{b} '
                    f'mb.ip=10.{mb}.{a}.{b} eip.mask=255.255.252.0 mb.mask=255.255.252.0 >/dev/null\n')
EOF
mkdir -p "$WORK/answering" "$WORK/silent"
CLI="$CLI" bash -e "$WORK/make.sh"

in_finder() { ip netns exec "$FINDER" "$@"; }

# Each run's result checked once before the timing.
listed=$(in_finder "$CLI" discover --range "$ANSWERING" | tail -n +2 | wc -l)
echo "discover --range $ANSWERING: $listed devices listed (a /22 has 1022 host addresses)"
[ "$listed" = 1022 ] || { echo "net-bench: not every device was listed" >&2; exit 1; }
status=0
in_finder "$CLI" probe "$WORK"/answering/F* >"$WORK/answering.out" || status=$?
echo "probe of 1000 answering folders: exit $status, $(grep -cE '  (Found: |Answers)' "$WORK/answering.out") answers"
[ "$status" = 0 ] || { echo "net-bench: not every answering folder answered" >&2; exit 1; }
status=0
in_finder "$CLI" probe "$WORK"/silent/F* >"$WORK/silent.out" || status=$?
echo "probe of 1000 silent folders: exit $status, $(grep -c 'Not answering' "$WORK/silent.out") silent interfaces"
[ "$status" = 1 ] || { echo "net-bench: a silent folder answered" >&2; exit 1; }

hyperfine --runs "$RUNS" --warmup 1 -N \
  -n "discover --range /22 (1022 answer)" "ip netns exec $FINDER $CLI discover --range $ANSWERING" \
  -n "probe 1000 answering folders" "ip netns exec $FINDER $CLI probe --json $(echo "$WORK"/answering/F*)" \
  -n "probe 1000 silent folders" "ip netns exec $FINDER $CLI probe $(echo "$WORK"/silent/F*)" \
  -i --export-markdown "$WORK/result.md"
cat "$WORK/result.md"
