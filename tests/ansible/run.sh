#!/bin/sh
# The Ansible collection velmora.tessora (ansible/) against a built tessora-cli:
# the collection is built and installed into a temporary folder, its modules
# and the example playbook run with ansible-playbook -c local against a
# temporary program folder (a copy of tessora-cli, a fake updater beside it),
# Find and Probe against the stand-in converter, and ansible-lint checks the
# collection. Everything runs inside a network namespace of its own when the
# system gives one (root, unshare): the stand-in converter answers on its
# loopback, nothing reaches another machine; without one the parts that need
# the network (update, Find, Probe) are skipped with the reason.
#
#   sh tests/ansible/run.sh BUILD_DIR
# Prints "N passed, N failed"; exit 0 when every part passed, 77 when
# ansible-core is not installed (sh scripts/install-deps.sh installs it).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"

if ! command -v ansible-playbook >/dev/null 2>&1 || ! command -v ansible-galaxy >/dev/null 2>&1; then
  echo "SKIP: ansible-core is not installed (sh scripts/install-deps.sh installs it)"
  exit 77
fi
[ -x "$build/tessora-cli" ] || { echo "FAIL: $build/tessora-cli is not built"; exit 1; }

# A network of its own: only a loopback, which the stand-in converter answers on.
if [ -z "${TESSORA_ANSIBLE_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1 \
  && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
  TESSORA_ANSIBLE_NETNS=1 exec unshare -n sh "$0" "$build"
fi
network=""
if [ "${TESSORA_ANSIBLE_NETNS:-}" = 1 ]; then
  ip link set lo up && network=yes
fi

tmp="$(mktemp -d /tmp/tessora-ansible-XXXXXX)"
converter=""
cleanup() {
  [ -n "$converter" ] && kill "$converter" 2>/dev/null && wait "$converter" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Ansible keeps its temporary files and caches below these, never in the user's home.
export HOME="$tmp/home" ANSIBLE_LOCAL_TEMP="$tmp/ansible-local" ANSIBLE_REMOTE_TEMP="$tmp/ansible-remote"
export ANSIBLE_COLLECTIONS_PATH="$tmp/collections" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PIPELINING=1
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_GALAXY_SERVER=http://127.0.0.1:9/ ANSIBLE_CONFIG="$tmp/ansible.cfg"
export XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME" "$tmp/collections"
: >"$tmp/ansible.cfg"
cd "$tmp" || exit 1

passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
# run NAME COMMAND...: the command's output is kept in $tmp/NAME.log and shown when it fails.
run() {
  name="$1"
  shift
  "$@" >"$tmp/$name.log" 2>&1
  status=$?
  [ "$status" -eq 0 ] && return 0
  echo "--- $name (exit status $status):"
  # The json callback's document: the failed results and their messages; else the last lines.
  python3 "$here/failures.py" "$tmp/$name.log" 2>/dev/null || tail -n 40 "$tmp/$name.log" | cut -c1-600
  return 1
}

# A portable program folder: tessora-cli with the firmware file and a fake
# updater beside it, which notes its arguments and ends as it is told.
prog="$tmp/prog"
mkdir -p "$prog/MASTER" "$tmp/work"
cp "$build/tessora-cli" "$prog/tessora-cli"
printf 'firmware' >"$prog/MASTER/sim40125.sim"
cat >"$prog/TCP_40125_Update.exe" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/args.txt"
exit 0
EOF
chmod 755 "$prog/TCP_40125_Update.exe"
cp -p "$prog/TCP_40125_Update.exe" "$tmp/updater.sh"
cli="$prog/tessora-cli"

# The collection as a user gets it: built, then installed from its file.
if run galaxy_build ansible-galaxy collection build "$src/ansible" --output-path "$tmp/dist" \
  && run galaxy_install ansible-galaxy collection install --offline -p "$tmp/collections" "$tmp/dist/velmora-tessora-1.0.0.tar.gz" \
  && [ -f "$tmp/collections/ansible_collections/velmora/tessora/plugins/modules/tessora_configuration.py" ]; then
  pass "ansible-galaxy collection build and install"
else
  fail "ansible-galaxy collection build and install"
  echo "$passed passed, $failed failed"
  exit 1
fi

if run doc ansible-doc velmora.tessora.tessora_configuration && grep -q "state=absent is refused\|absent. is refused" "$tmp/doc.log" \
  && run doc_all sh -c 'for m in tessora_image tessora_update tessora_facts; do ansible-doc "velmora.tessora.$m" | grep -q RETURN || exit 1; done'; then
  pass "ansible-doc prints every module's documentation"
else
  fail "ansible-doc prints every module's documentation"
fi

playbook() { ansible-playbook -c local -i localhost, "$@"; }

# Modules: first run changes, second nothing, check mode writes nothing, diff,
# a broken rule, images; the update runs need the ping of 127.0.0.1.
modules_skip=""
if [ -z "$network" ]; then
  modules_skip="--skip-tags update"
  echo "SKIP: the modules' update runs: no network namespace of its own here (needs root and unshare)"
fi
# shellcheck disable=SC2086
if run modules playbook "$here/modules.yml" $modules_skip -e "cli=$cli" -e "work=$tmp/work" -e "prog=$prog"; then
  pass "modules: changes, no change, check mode, diff, broken rule, image, update with its history"
else
  fail "modules: changes, no change, check mode, diff, broken rule, image, update with its history"
fi

# Find and Probe against the stand-in converter on the namespace's loopback.
if [ -n "$network" ] && [ -x "$build/tessora_fake_converter" ]; then
  "$build/tessora_fake_converter" 127.0.0.2 --modbus-port 1502 --serial 0x00402501 >"$tmp/converter.log" 2>&1 &
  converter=$!
  sleep 0.5
  if run facts playbook "$here/facts.yml" -e "cli=$cli" -e "work=$tmp/work"; then
    pass "facts: discover and probe of the stand-in converter"
  else
    fail "facts: discover and probe of the stand-in converter"
  fi
else
  echo "SKIP: facts: no network namespace of its own or no tessora_fake_converter"
fi

# The example playbook, as the collection's README runs it: twenty
# configurations of a table in one run, a second run changes nothing.
site="$tmp/site"
mkdir -p "$site"
site_run() {
  ANSIBLE_STDOUT_CALLBACK="${callback:-json}" playbook "$src/ansible/playbooks/site.yml" -e tessora_hosts=localhost \
    -e "tessora_site_cli=$cli" -e "tessora_site_root=$site" -e "tessora_site_table=$src/ansible/playbooks/plant.csv" "$@"
}
# changed NAME: the number of changed tasks the json callback counted for localhost.
changed() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["stats"]["localhost"]["changed"])' "$tmp/$1.log"; }
if run site_first site_run && [ "$(ls -d "$site"/Line* | wc -l)" -eq 20 ] && [ "$(changed site_first)" -gt 0 ] \
  && [ -f "$site/Line20/bin/bank.bin" ] && [ -f "$site/tessora-site-report.json" ]; then
  pass "example playbook: twenty configurations and their images in one run"
else
  fail "example playbook: twenty configurations and their images in one run"
fi
if (cd "$site" && "$cli" export -- Line*) >"$tmp/exported.csv" && cmp -s "$tmp/exported.csv" "$src/ansible/playbooks/plant.csv" \
  && "$cli" -q verify -- "$site"/Line*/bin/bank.bin; then
  pass "example playbook: the configurations hold the table, the images are sound"
else
  fail "example playbook: the configurations hold the table, the images are sound"
fi
if run site_second site_run && [ "$(changed site_second)" -eq 0 ]; then
  pass "example playbook: a second run changes nothing"
else
  fail "example playbook: a second run changes nothing ($(changed site_second 2>/dev/null) changed)"
fi
cp -p "$site/Line05/ParGen.xml" "$tmp/Line05.before"
printf 'folder,eip.out\nLine05,480\n' >"$tmp/change.csv"
callback=default
if run site_check site_run -e "tessora_site_table=$tmp/change.csv" --check --diff \
  && cmp -s "$site/Line05/ParGen.xml" "$tmp/Line05.before" \
  && grep -q '+eip.out: 480' "$tmp/site_check.log"; then
  pass "example playbook: check mode shows the change and writes nothing"
else
  fail "example playbook: check mode shows the change and writes nothing"
fi
callback=json
if [ -n "$network" ]; then
  rm -f "$prog/args.txt"
  cp "$tmp/updater.sh" "$prog/TCP_40125_Update.exe"
  # Every converter answers at 127.0.0.1 here, the fake updater stands for the real one.
  addresses="{\"tessora_site_update_addresses\": {$(for n in $(seq -w 1 20); do printf '"Line%s": "127.0.0.1",' "$n"; done | sed 's/,$//')}}"
  if run site_update site_run -e "$addresses" -e tessora_site_update_timeout=60000 --tags all,update \
    && [ "$(changed site_update)" -gt 0 ] && [ -f "$prog/args.txt" ] \
    && [ "$("$cli" history --json -- "$site/Line07" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["records"]))')" -eq 1 ]; then
    pass "example playbook: the update runs with the tag update, each recorded"
  else
    fail "example playbook: the update runs with the tag update, each recorded"
  fi
else
  echo "SKIP: example playbook's update runs: no network namespace of its own here"
fi

# The same role with the table as YAML variables, and a table with a row of
# the wrong length, refused with its line before anything is written.
yaml_site="$tmp/yaml-site"
mkdir -p "$yaml_site"
cat >"$tmp/converters.yml" <<'EOF'
tessora_site_converters:
  - folder: Press1
    values: {eip.ip: 10.30.1.10, eip.out: 400, mb.ip: 10.30.1.11}
  - folder: Press2
    values: {eip.ip: 10.30.2.10, mb.port: 1502}
EOF
out_of() { python3 -c 'import json,sys; print(json.load(sys.stdin)["eip"]["out"])'; }
if run yaml_site site_run -e "tessora_site_root=$yaml_site" -e tessora_site_table= -e "@$tmp/converters.yml" \
  && [ "$("$cli" get --json -- "$yaml_site/Press1" | out_of)" = 400 ] && [ -f "$yaml_site/Press2/bin/bank.bin" ]; then
  pass "example playbook: a table as YAML variables"
else
  fail "example playbook: a table as YAML variables"
fi
printf 'folder,eip.ip\nPress3,10.30.3.10\nPress4,10.30.4.10,extra\n' >"$tmp/bad.csv"
if ! site_run -e "tessora_site_root=$yaml_site" -e "tessora_site_table=$tmp/bad.csv" >"$tmp/bad_table.log" 2>&1 \
  && grep -q 'bad.csv:3: 3 cells, the first row names 2 columns' "$tmp/bad_table.log" && [ ! -e "$yaml_site/Press3" ]; then
  pass "example playbook: a table with a row of the wrong length is refused with its line"
else
  fail "example playbook: a table with a row of the wrong length is refused with its line"
fi

# ansible-lint on the collection and its example (offline: nothing is installed).
if ! command -v ansible-lint >/dev/null 2>&1; then
  echo "SKIP: ansible-lint is not installed (sh scripts/install-deps.sh installs it)"
else
  cp -r "$src/ansible" "$tmp/lint"
  if run lint sh -c "cd '$tmp/lint' && ansible-lint --offline -p"; then
    pass "ansible-lint on the collection and the example playbook"
  else
    fail "ansible-lint on the collection and the example playbook"
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
