#!/bin/sh
# Checks over AT-SPI, as a screen reader reads them, that every control of
# every window has a name in each shipped language (scripts/a11y_check.py),
# under a private D-Bus session and X server. Needs the test build.
#
#   sh scripts/a11y-check.sh [BUILD_DIR]     # default: build-tests
# Exit 0: PASS; 77: a tool is missing (sh scripts/install-deps.sh installs them).
set -u
cd "$(dirname "$0")/.."
build="${1:-build-tests}"
probe="$build/tessora_a11y_probe"
for tool in dbus-run-session xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "SKIP: python3-pyatspi is missing"; exit 77; }
[ -x "$probe" ] || { echo "FAIL: no $probe (build the tests first)"; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- \
  /usr/bin/python3 scripts/a11y_check.py "$probe" shipped/LANGUAGE
