#!/bin/sh
# Installs the Debian packages that building, running and testing Tessora need,
# when they are missing. Needs root (or sudo) only when something is missing.
set -e
PACKAGES="build-essential cmake pkg-config qt6-base-dev libexpat1-dev libcurl4-openssl-dev \
libgtest-dev googletest libbenchmark-dev fonts-dejavu-core libgl-dev nlohmann-json3-dev iputils-ping \
qt6-svg-dev libqt6svg6 desktop-file-utils"
# The man page of tessora-cli (rendered at build time).
PACKAGES="$PACKAGES scdoc"
# The start-up benchmark (scripts/startup-bench.sh).
PACKAGES="$PACKAGES hyperfine time python3"
# Find and Probe: libmodbus; the ip tool builds private network namespaces in tests.
PACKAGES="$PACKAGES libmodbus-dev iproute2"
# The Ansible collection's tests (tests/ansible/run.sh): Debian's ansible-core
# and ansible-lint; unshare (util-linux) gives them a network of their own.
PACKAGES="$PACKAGES ansible-core ansible-lint util-linux"
# The commissioning report's PDF is rendered to a picture in its test.
PACKAGES="$PACKAGES poppler-utils"
# Qt's own translations (the buttons of message boxes in the chosen language).
PACKAGES="$PACKAGES qt6-translations-l10n"
# Screen readers' view, checked over AT-SPI under a private D-Bus and X server
# (scripts/a11y-check.sh); the menu entry and AppStream data are validated.
PACKAGES="$PACKAGES python3-pyatspi at-spi2-core dbus xvfb xauth appstream"
# The Debian package (scripts/package.sh): dpkg-shlibdeps and lintian.
PACKAGES="$PACKAGES dpkg-dev fakeroot file lintian"
[ -n "$TESSORA_EXTRA_PACKAGES" ] && PACKAGES="$PACKAGES $TESSORA_EXTRA_PACKAGES"
# Optional: Wine, which runs the converter family's updater (a Windows
# program). Asked for with TESSORA_WITH_WINE=1; the test command never does.
# wine32 (of the i386 architecture) runs 32-bit Windows programs; only where
# the kernel runs 32-bit programs: TESSORA_WITH_WINE=64 installs 64-bit Wine alone.
if [ "$TESSORA_WITH_WINE" = 64 ]; then
  PACKAGES="$PACKAGES wine wine64"
fi
if [ "$TESSORA_WITH_WINE" = 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    [ "$(id -u)" -ne 0 ] && SUDO=sudo || SUDO=""
    $SUDO dpkg --add-architecture i386
  fi
  PACKAGES="$PACKAGES wine wine64 wine32:i386"
fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
