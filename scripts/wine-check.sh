#!/bin/sh
# One whole device update through Debian's real Wine, with a Windows console
# stand-in in place of the converter family's updater. Run by hand as root (or
# with sudo for the installs); the test command never runs it.
#
#   sh scripts/wine-check.sh          # everything, then PASS or FAIL
#   TESSORA_WINE_CHECK_KEEP=1 sh scripts/wine-check.sh   # keep the work folder
#   TESSORA_WINE_CHECK_CLI=dist/tessora-cli sh scripts/wine-check.sh
#                                     # check that tessora-cli instead of building one
#
# Steps:
#   1. finds out whether this machine runs 32-bit (i386) programs at all (a
#      tiny static i386 program is started; a kernel without IA-32 emulation
#      refuses it), then installs what is missing: the build dependencies,
#      Wine and MinGW-w64 for 64- and 32-bit Windows programs
#      (scripts/install-deps.sh). 32-bit Wine (wine32:i386, with Debian's i386
#      architecture) only where 32-bit programs run: elsewhere it would turn
#      /usr/bin/wine into a loader that cannot start at all;
#   2. builds the stand-in updater (tests/wine/stand_in_updater.c) as a 64-bit
#      and a 32-bit Windows console program, and tessora-cli in build-wine/;
#   3. tries Wine itself: runs the stand-in directly in a throw-away prefix
#      (the 32-bit one too where 32-bit Wine is there);
#   4. lays out a program folder in a temporary folder (tessora-cli, the 64-bit
#      stand-in as TCP_40125_Update.exe, MASTER/sim40125.sim, configurations
#      made with tessora-cli new and set) and, with XDG_DATA_HOME in the same
#      temporary folder, runs
#        tessora-cli update FOLDER 127.0.0.1 --firmware --read-firmware \
#                    --configuration --read-configuration --no-verify
#      for a configuration "Line A" and one named "Zakład 中" at the same time
#      (two first runs: one makes Wine's prefix, the other waits for it), then
#      once more with the stand-in ending with status 3; then with the 32-bit
#      stand-in: a whole update where 32-bit Wine is there, else tessora-cli
#      must refuse it before starting anything and name the packages;
#   5. checks what the stand-in received and read, the exit statuses, the
#      update history and Tessora's own Wine prefix.
# Checks that cannot run on this machine are listed as SKIP with the reason.
# The only address used is 127.0.0.1. Exit status: 0 all checks passed, 1 a
# check failed, 2 the check could not be prepared (install or build failed).
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-wine"
ADDRESS=127.0.0.1
# --no-verify: the configurations' addresses (192.168.10.x) belong to no
# converter here, and the check after a configuration write would ask them
# over the machine's real network; this check is about Wine, not the network.
FLAGS="--firmware --read-firmware --configuration --read-configuration --no-verify"
# Each tessora-cli update gets this long, prefix creation included.
RUN_LIMIT=600

passed=0
failed=0
skipped=0
pass() { passed=$((passed + 1)); printf 'PASS  %s\n' "$1"; }
skip() { skipped=$((skipped + 1)); printf 'SKIP  %s\n      (%s)\n' "$1" "$2"; }
fail() { failed=$((failed + 1)); printf 'FAIL  %s\n' "$1"; [ $# -gt 1 ] && printf '      %s\n' "$2"; return 0; }
step() { printf '\n== %s\n' "$1"; }
die() { printf 'wine-check: %s\n' "$1" >&2; exit 2; }

# ---- 1. packages ----------------------------------------------------------
step "32-bit programs on this machine"
# A static i386 ELF program of 95 bytes that ends with status 42 (exit through
# int 0x80): only a kernel with IA-32 emulation (or an i386 binfmt handler)
# runs it. Any other status, "Exec format error" included, means no.
I386_PROBE=$(mktemp /tmp/tessora-i386-probe.XXXXXX) || die "mktemp failed"
printf '\177\105\114\106\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\137\000\000\000\137\000\000\000\005\000\000\000\000\020\000\000\061\333\263\052\270\001\000\000\000\315\200' >"$I386_PROBE"
chmod 700 "$I386_PROBE"
"$I386_PROBE" >/dev/null 2>&1
i386_status=$?
rm -f "$I386_PROBE"
if [ "$i386_status" = 42 ]; then
  RUNS_32=yes
  echo "This machine runs 32-bit programs: 32-bit Wine is installed and checked."
else
  RUNS_32=no
  echo "This machine does not run 32-bit programs (a static i386 program ended with status $i386_status):"
  echo "no 32-bit Wine; the 32-bit updater is checked to be refused with a hint."
fi

step "Packages (installed only when missing)"
if [ "$RUNS_32" = yes ]; then
  TESSORA_WITH_WINE=1 TESSORA_EXTRA_PACKAGES="gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 ${TESSORA_EXTRA_PACKAGES:-}" \
    sh "$ROOT/scripts/install-deps.sh" || die "installing the packages failed"
else
  TESSORA_WITH_WINE=64 TESSORA_EXTRA_PACKAGES="gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 ${TESSORA_EXTRA_PACKAGES:-}" \
    sh "$ROOT/scripts/install-deps.sh" || die "installing the packages failed"
  if [ -e /usr/lib/wine/wine ]; then
    printf 'wine-check: wine32 is installed, but this machine cannot run its loader /usr/lib/wine/wine:\n' >&2
    printf '            /usr/bin/wine starts it and fails. Remove it: apt-get remove wine32:i386\n' >&2
    exit 2
  fi
fi
for tool in wine wineserver i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc cmake sha256sum timeout; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not on PATH after the install"
done
printf '%s, %s\n' "$(wine --version 2>/dev/null)" "$(x86_64-w64-mingw32-gcc --version | head -n 1)"

# ---- 2. builds ------------------------------------------------------------
step "Building the stand-in updaters (64- and 32-bit) and tessora-cli in build-wine/"
mkdir -p "$BUILD/stand-in" "$BUILD/stand-in-32" || die "cannot create $BUILD"
STAND_IN="$BUILD/stand-in/TCP_40125_Update.exe"
STAND_IN_32="$BUILD/stand-in-32/TCP_40125_Update.exe"
x86_64-w64-mingw32-gcc -std=c99 -O2 -s -Wall -Wextra -mconsole -static -static-libgcc \
  -o "$STAND_IN" "$ROOT/tests/wine/stand_in_updater.c" || die "building the 64-bit stand-in failed"
i686-w64-mingw32-gcc -std=c99 -O2 -s -Wall -Wextra -mconsole -static -static-libgcc \
  -o "$STAND_IN_32" "$ROOT/tests/wine/stand_in_updater.c" || die "building the 32-bit stand-in failed"
for exe in "$STAND_IN" "$STAND_IN_32"; do
  [ "$(head -c 2 "$exe")" = MZ ] || die "$exe is not a Windows executable"
done
if [ ! -f "$BUILD/CMakeCache.txt" ] && [ -z "${TESSORA_WINE_CHECK_CLI:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DTESSORA_BUILD_TESTS=OFF -DTESSORA_BUILD_BENCH=OFF >/dev/null || die "cmake failed"
fi
if [ -n "${TESSORA_WINE_CHECK_CLI:-}" ]; then
  CLI_BUILT=$TESSORA_WINE_CHECK_CLI
else
  cmake --build "$BUILD" -j2 --target tessora-cli || die "building tessora-cli failed"
  CLI_BUILT="$BUILD/tessora-cli"
  [ -x "$CLI_BUILT" ] || CLI_BUILT=$(find "$BUILD" -name tessora-cli -type f -perm -u+x | head -n 1)
fi
if [ -z "$CLI_BUILT" ] || [ ! -x "$CLI_BUILT" ]; then die "tessora-cli was not found in $BUILD"; fi

# ---- the work folder ------------------------------------------------------
WORK=$(mktemp -d /tmp/tessora-wine-check.XXXXXX) || die "mktemp failed"
PROG="$WORK/prog"
DATA="$WORK/data"
RECORD="$WORK/stand-in-record.txt"
# The stand-in writes its record here (a Windows path of Wine's drive Z:, which
# maps the root folder); when the variable does not reach it, beside its .exe.
RECORD_WIN="Z:$(printf '%s' "$RECORD" | tr / '\\')"

stop_wine() {  # stop_wine PREFIX: wait for its wineserver to end, at most 30 s
  [ -d "$1" ] || return 0
  WINEPREFIX="$1" timeout 30 wineserver -w 2>/dev/null ||
    WINEPREFIX="$1" wineserver -k 2>/dev/null
  return 0
}
remove_prefix() {  # remove_prefix PREFIX
  [ -d "$1" ] || return 0
  stop_wine "$1"
  # Debian's Wine keeps each prefix's server socket in a folder /tmp/wine-XXXXXX,
  # named in the prefix's file "wineserver"; it stays after the server ends.
  server_dir=$(cat "$1/wineserver" 2>/dev/null)
  case $server_dir in
    wine-??????) [ -d "/tmp/$server_dir" ] && rm -rf "/tmp/${server_dir:?}" ;;
  esac
  rm -rf "$1"
}
finish() {
  if [ "${TESSORA_WINE_CHECK_KEEP:-0}" = 1 ] || [ "$failed" -gt 0 ]; then
    stop_wine "$WORK/selftest-prefix"
    stop_wine "$DATA/tessora/wine"
    printf '\nThe work folder is kept: %s (%s; rm -rf it when done)\n' "$WORK" "$(du -sh "$WORK" | cut -f1)"
  else
    remove_prefix "$WORK/selftest-prefix"
    remove_prefix "$DATA/tessora/wine"
    rm -rf "$WORK"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# record_value KEY: the value of the line KEY=... of the stand-in's record
record_value() { sed -n "s/^$(printf '%s' "$1" | sed 's/[][]/\\&/g')=//p" "$RECORD" | head -n 1; }
record_runs() { [ -f "$RECORD" ] && grep -c '^=== run$' "$RECORD" || echo 0; }
sha256() { sha256sum "$1" | cut -d' ' -f1; }
size() { wc -c <"$1" | tr -d ' '; }
find_record() {  # the record beside the .exe, where the variable did not reach the stand-in
  [ -f "$RECORD" ] && return 0
  other=$(find "$WORK" -name stand-in-record.txt -type f 2>/dev/null | head -n 1)
  [ -n "$other" ] && mv "$other" "$RECORD"
  return 0
}

# expect_file INDEX ORIGINAL WHAT: the stand-in read the same bytes as ORIGINAL
expect_file() {
  line=$(record_value "file[$1]")
  want="ok size=$(size "$2") sha256=$(sha256 "$2")"
  if [ "$line" = "$want" ]; then
    pass "$3: the updater read the same $(size "$2") bytes as $(basename "$2")"
  else
    fail "$3: the updater did not read the bytes of $2" "read: ${line:-nothing recorded}; expected: $want"
  fi
}

# ---- 3. Wine itself ---------------------------------------------------------
mkdir -p "$PROG/MASTER" "$PROG/PROJECTS" "$DATA" || die "cannot lay out $PROG"
cp "$CLI_BUILT" "$PROG/tessora-cli" && cp "$STAND_IN" "$PROG/TCP_40125_Update.exe" ||
  die "cannot copy the programs into $PROG"
# Firmware bytes that a text-mode reader or a careless copy would change:
# NUL, Ctrl-Z, a lone CR, CR LF, then random bytes.
{ printf 'SIM40125\000\032\r\r\n\n'; head -c 5000 /dev/urandom; } >"$PROG/MASTER/sim40125.sim"
FIRMWARE="$PROG/MASTER/sim40125.sim"
FIRMWARE_WIN="Z:$(printf '%s' "$FIRMWARE" | tr / '\\')"

# direct_run BITS EXE: the stand-in started by wine itself, in a throw-away prefix
direct_run() {
  step "Wine runs the $1-bit stand-in directly (a throw-away prefix)"
  RECORD="$WORK/selftest-record.txt"
  RECORD_WIN="Z:$(printf '%s' "$RECORD" | tr / '\\')"
  rm -f "$RECORD"
  WINEPREFIX="$WORK/selftest-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d \
    TESSORA_STAND_IN_RECORD="$RECORD_WIN" TESSORA_STAND_IN_EXIT=7 \
    timeout 300 env -u DISPLAY -u WAYLAND_DISPLAY wine "$2" "$ADDRESS" 2007 FW NO PW NO "$FIRMWARE_WIN" 'C:\missing.bin' \
    >"$WORK/selftest.out" 2>&1
  status=$?
  find_record "$(dirname "$2")"
  if [ "$status" = 7 ] && [ "$(record_value argc)" = 9 ] && [ "$(record_value 'argv[8]')" = 'C:\missing.bin' ]; then
    pass "$1-bit: wine waits for the stand-in and returns its exit status (7); the stand-in records its arguments"
  else
    fail "$1-bit: Wine cannot run the stand-in (wine exit status $status)" "$(tr '\n' ' ' <"$WORK/selftest.out")"
  fi
  expect_file 7 "$FIRMWARE" "$1-bit direct run"
  case $(record_value 'file[8]') in
    error*) pass "$1-bit direct run: a missing file is recorded as an error ($(record_value 'file[8]'))" ;;
    *) fail "$1-bit direct run: a missing file is not recorded as an error" "$(record_value 'file[8]')" ;;
  esac
}
direct_run 64 "$STAND_IN"
if [ "$RUNS_32" = yes ]; then
  direct_run 32 "$STAND_IN_32"
else
  skip "32-bit direct run" "this machine does not run 32-bit programs, so no 32-bit Wine is installed"
fi
remove_prefix "$WORK/selftest-prefix"

# ---- 4. and 5. whole updates through tessora-cli ------------------------------
CLI="$PROG/tessora-cli"
WINEPREFIX_TESSORA="$DATA/tessora/wine"

# make_configuration NAME EIP_IP MB_IP: PROJECTS/NAME, saved and checked
make_configuration() {
  folder="$PROG/PROJECTS/$1"
  "$CLI" new "$folder" >/dev/null || { fail "tessora-cli new \"$1\""; return 1; }
  "$CLI" set "$folder" "eip.ip=$2" eip.gateway=192.168.10.1 "mb.ip=$3" >/dev/null ||
    { fail "tessora-cli set for \"$1\""; return 1; }
  "$CLI" check "$folder" >/dev/null || { fail "tessora-cli check for \"$1\""; return 1; }
  return 0
}

# start_update TAG NAME [ENV=VALUE...]: one tessora-cli update of PROJECTS/NAME;
# its output, exit status and the stand-in's record go to files named by TAG,
# so that two can run at once.
start_update() {
  tag=$1 name=$2
  shift 2
  record="$WORK/record-$tag.txt"
  rm -f "$record"
  started=$(date +%s)
  # shellcheck disable=SC2086 # FLAGS holds four separate options
  env XDG_DATA_HOME="$DATA" TESSORA_STAND_IN_RECORD="Z:$(printf '%s' "$record" | tr / '\\')" "$@" \
    timeout "$RUN_LIMIT" "$CLI" update "$PROG/PROJECTS/$name" "$ADDRESS" $FLAGS \
    >"$WORK/update-$tag.out" 2>"$WORK/update-$tag.err"
  echo $? >"$WORK/update-$tag.status"
  printf '(tessora-cli update "%s" took %s s, exit status %s)\n' "$name" "$(($(date +%s) - started))" \
    "$(cat "$WORK/update-$tag.status")"
}
# use_update TAG: the record, output and status of that run for the checks
use_update() {
  RECORD="$WORK/record-$1.txt"
  OUT="$WORK/update-$1.out"
  ERR="$WORK/update-$1.err"
  update_status=$(cat "$WORK/update-$1.status" 2>/dev/null || echo none)
}

show_output() {
  sed 's/^/      out: /' "$OUT" | head -n 20
  sed 's/^/      err: /' "$ERR" | head -n 20
}

# history_sha256 NAME: the image's SHA-256 in the last record of the history
history_sha256() {
  tail -n 1 "$PROG/PROJECTS/$1/update-history.jsonl" 2>/dev/null |
    sed -n 's/.*"image":{[^}]*"sha256":"\([0-9a-f]*\)".*/\1/p'
}

# check_update NAME: the checks of one successful run
check_update() {
  name=$1
  folder="$PROG/PROJECTS/$name"
  if [ "$update_status" = 0 ]; then
    pass "\"$name\": tessora-cli update exits 0"
  else
    fail "\"$name\": tessora-cli update exits $update_status, not 0"
    show_output
  fi
  runs=$(record_runs)
  if [ "$runs" != 1 ]; then
    fail "\"$name\": the updater was started $runs times, not once"
    return
  fi
  pass "\"$name\": the updater was started once"
  got=""
  i=1
  while [ "$i" -le 8 ]; do
    got="$got${got:+ }$(record_value "argv[$i]")"
    i=$((i + 1))
  done
  # The files are handed over in the run's own folder C:\tessora\run-...\.
  run_folder=$(record_value 'argv[8]' | sed -n 's/^C:\\tessora\\\(run-[0-9a-f-]*\)\\bank\.bin$/\1/p')
  want="$ADDRESS 2007 FW FR PW PR C:\\tessora\\$run_folder\\sim40125.sim C:\\tessora\\$run_folder\\bank.bin"
  if [ "$(record_value argc)" = 9 ] && [ -n "$run_folder" ] && [ "$got" = "$want" ]; then
    pass "\"$name\": its eight arguments are: $got"
  else
    fail "\"$name\": the updater's arguments differ" "got $(($(record_value argc) - 1)): $got; expected: $want"
  fi
  if [ -n "$run_folder" ] && [ -e "$WINEPREFIX_TESSORA/drive_c/tessora/$run_folder" ]; then
    fail "\"$name\": the run's handover folder $run_folder was left behind"
  elif [ -n "$run_folder" ]; then
    pass "\"$name\": the run's handover folder is gone after the run"
  fi
  expect_file 7 "$FIRMWARE" "\"$name\""
  if [ -f "$folder/bin/bank.bin" ]; then
    expect_file 8 "$folder/bin/bank.bin" "\"$name\""
    if "$CLI" verify "$folder/bin/bank.bin" >/dev/null; then
      pass "\"$name\": bin/bank.bin is a consistent image"
    else
      fail "\"$name\": bin/bank.bin does not verify"
    fi
    recorded=$(history_sha256 "$name")
    if [ "$(record_value 'file[8]')" = "ok size=2048 sha256=$recorded" ]; then
      pass "\"$name\": the history names the SHA-256 of the bytes the updater read"
    else
      fail "\"$name\": the history's SHA-256 ($recorded) is not that of the bytes read" "$(record_value 'file[8]')"
    fi
  else
    fail "\"$name\": no bin/bank.bin was built"
  fi
  if grep -q '^wine:\|:err:\|:fixme:\|:warn:' "$ERR"; then
    fail "\"$name\": Wine's messages reach tessora-cli's standard error" "$(grep '^wine:\|:err:\|:fixme:\|:warn:' "$ERR" | head -n 3 | tr '\n' ' ')"
  else
    pass "\"$name\": no Wine messages on tessora-cli's standard error"
  fi
}

# check_history NAME COUNT
check_history() {
  history="$PROG/PROJECTS/$1/update-history.jsonl"
  lines=0
  [ -f "$history" ] && lines=$(grep -c . "$history")
  if [ "$lines" = "$2" ]; then
    pass "\"$1\": update-history.jsonl holds $2 record(s)"
  else
    fail "\"$1\": update-history.jsonl holds $lines record(s), not $2"
  fi
}

step "Configurations made with tessora-cli new and set"
make_configuration "Line A" 192.168.10.21 192.168.10.22 && pass "\"Line A\" made and checked"
make_configuration "Zakład 中" 192.168.10.31 192.168.10.32 && pass "\"Zakład 中\" made and checked"

step "Update \"Line A\" and \"Zakład 中\" at once (two first runs: one prepares Wine, the other waits)"
home_wine_before=no
[ -e "${HOME:-/nonexistent}/.wine" ] && home_wine_before=yes
# The stand-in waits 3 s after reading, so the two updaters run side by side.
start_update a "Line A" TESSORA_STAND_IN_SLEEP_MS=3000 &
pid_a=$!
sleep 1
start_update b "Zakład 中" TESSORA_STAND_IN_SLEEP_MS=3000 &
pid_b=$!
wait "$pid_a" "$pid_b"
use_update a
check_update "Line A"
check_history "Line A" 1
use_update b
check_update "Zakład 中"
check_history "Zakład 中" 1
if grep -q "Waiting for another run's preparation of Wine" "$WORK/update-a.err" "$WORK/update-b.err"; then
  pass "the second run waited for the first's preparation of Wine, and said so"
else
  skip "the wait for another run's preparation" "the first run had prepared Wine before the second started"
fi
# (system.reg is written only when the prefix's wineserver ends: not a sign here.)
if [ -f "$WINEPREFIX_TESSORA/drive_c/windows/system32/kernel32.dll" ]; then
  pass "Tessora's Wine prefix is \$XDG_DATA_HOME/tessora/wine"
else
  fail "no Wine prefix in \$XDG_DATA_HOME/tessora/wine"
fi
if [ "$home_wine_before" = no ] && [ -e "${HOME:-/nonexistent}/.wine" ]; then
  fail "the run made a Wine prefix in \$HOME/.wine"
fi

step "Update \"Line A\" once more, the updater ending with status 3"
start_update c "Line A" TESSORA_STAND_IN_EXIT=3
use_update c
if [ "$(record_runs)" = 1 ] && [ "$(record_value exit)" = 3 ]; then
  if [ "$update_status" != 0 ]; then
    pass "an updater's status 3 makes tessora-cli update fail (exit status $update_status)"
  else
    fail "tessora-cli update exits 0 although the updater ended with status 3"
    show_output
  fi
else
  fail "the updater did not run with TESSORA_STAND_IN_EXIT=3 (was the environment passed on?)"
  show_output
fi
check_history "Line A" 2

step "The 32-bit stand-in as the updater"
cp "$STAND_IN_32" "$PROG/TCP_40125_Update.exe" || die "cannot copy the 32-bit stand-in"
start_update d "Line A"
use_update d
if [ "$RUNS_32" = yes ]; then
  check_update "Line A"
  check_history "Line A" 3
else
  if [ "$update_status" != 0 ] && [ "$(record_runs)" = 0 ] && grep -q 'wine32:i386' "$ERR"; then
    pass "a 32-bit updater under 64-bit Wine is refused before it starts, naming wine32:i386 (exit status $update_status)"
  else
    fail "a 32-bit updater under 64-bit Wine is not refused with a hint (exit status $update_status)"
    show_output
  fi
  if tail -n 1 "$PROG/PROJECTS/Line A/update-history.jsonl" | grep -q '"wine32-missing"'; then
    pass "the refusal is recorded in the history (wine32-missing)"
  else
    fail "the refusal is not recorded in the history" "$(tail -n 1 "$PROG/PROJECTS/Line A/update-history.jsonl")"
  fi
  skip "a whole update with the 32-bit stand-in" "this machine does not run 32-bit programs"
fi

# ---- the verdict ------------------------------------------------------------
printf '\n%s passed, %s failed, %s skipped\n' "$passed" "$failed" "$skipped"
if [ "$failed" -eq 0 ]; then
  echo "wine-check: PASS"
  exit 0
fi
echo "wine-check: FAIL"
exit 1
