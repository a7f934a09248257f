#!/bin/sh
# Installs the Debian package on a fresh Debian 12 (bookworm) made with
# debootstrap and checks it as its users meet it:
#   - apt-get installs ./tessora_<version>_<arch>.deb, every dependency
#     resolved from Debian 12's own archive;
#   - two ordinary users (no root, no program folder of their own) run
#     tessora-cli (its version is the package's; new, set and build land in
#     the user's $XDG_DATA_HOME/tessora/PROJECTS) and tessora (offscreen, then
#     on an X server; SIGTERM ends it with its settings in
#     $XDG_CONFIG_HOME/tessora); each keeps their own configurations and
#     nothing is written outside their homes;
#   - the menu entry is valid, its Exec and Icon are installed files, and a
#     freedesktop menu (GNOME's, through libgnome-menu) and GIO list it;
#   - appstreamcli validates the installed AppStream data and finds the
#     program in its catalogue; lintian reports no error on the package;
#   - apt-get purge leaves none of the package's files behind.
# The programs run without any network (a private network namespace). Prints
# a PASS or FAIL line per check, then PASS or FAIL; exit 0 only on PASS.
#
#   sudo sh scripts/deb-install-check.sh [PACKAGE.deb]
#
# Without an argument it takes build-package/tessora_*.deb, made anew by
# scripts/package.sh when it is missing or older than a source file. The fresh
# root is bootstrapped once and kept as a tarball in $TESSORA_BOOKWORM_CACHE
# (default /var/tmp/tessora-bookworm-root); each run unpacks a pristine copy
# beside it and removes it at the end (TESSORA_DEB_CHECK_KEEP=1 keeps it).
# TESSORA_DEB_CHECK_REFRESH=1 bootstraps anew. The Debian mirror is the one
# this machine's apt uses (TESSORA_DEBIAN_MIRROR overrides it).
set -u
self="$(readlink -f "$0")"
cd "$(dirname "$self")/.."

# ---- Inside a private mount and PID namespace: mounts and processes end with it ----
if [ "${1:-}" = "--in-namespace" ]; then
  r="$2"; deb="$3"; archives="$4"
  failures=0
  pass() { echo "PASS: $*"; }
  fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
  check() { # check DESCRIPTION COMMAND...: PASS when the command succeeds
    what="$1"; shift
    if out="$("$@" 2>&1)"; then pass "$what"; else fail "$what"; printf '%s\n' "$out" | tail -20 | sed 's/^/    /'; fi
  }
  umount_all() {
    for m in var/cache/apt/archives dev/shm dev/pts dev sys proc; do
      mountpoint -q "$r/$m" 2>/dev/null && umount "$r/$m"
    done
  }
  trap umount_all EXIT
  # Interrupted: the running step ends, then the mounts go (and all processes with the namespace).
  trap 'exit 1' INT TERM HUP
  mount -t proc proc "$r/proc"
  mount -t sysfs -o ro sysfs "$r/sys"
  # A /dev of its own: only the usual character devices, a private pts.
  mount -t tmpfs -o mode=755,nosuid dev "$r/dev"
  for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    set -- $node
    mknod -m 666 "$r/dev/$1" c "$2" "$3"
  done
  mkdir "$r/dev/pts" "$r/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$r/dev/pts"
  ln -s pts/ptmx "$r/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm"
  ln -s /proc/self/fd "$r/dev/fd"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  # Downloaded packages are kept between runs (apt still checks each against
  # the fresh package lists); the root itself is pristine every time.
  mkdir -p "$archives/partial"
  mount --bind "$archives" "$r/var/cache/apt/archives"
  # No service starts inside the root.
  printf '#!/bin/sh\nexit 101\n' > "$r/usr/sbin/policy-rc.d"
  chmod 755 "$r/usr/sbin/policy-rc.d"

  inroot() { chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
  apt_install() { inroot apt-get install -y -q "$@" > "$r/tmp/apt.log" 2>&1 || { tail -30 "$r/tmp/apt.log"; return 1; }; }
  # as USER [VAR=VALUE...] COMMAND...: the user's uid, groups and a login's
  # environment, in the user's home, without any network. Every step execs
  # the next, so $! of `as ... &` is the program's own process; as it execs,
  # it is only called in the background or in a command substitution.
  as() {
    u="$1"; shift
    home="$(inroot getent passwd "$u" | cut -d: -f6)"
    exec unshare --net chroot "$r" setpriv --reuid="$u" --regid="$u" --init-groups \
      env -i HOME="$home" USER="$u" LOGNAME="$u" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
      sh -c 'cd "$HOME" && exec env "$@"' sh "$@"
  }
  # The files outside the homes, /tmp and the mounts that changed since the
  # mark; /var/lib/xkb holds the keymaps the X server (root's) compiles.
  mark() { touch "$r/tmp/mark"; sleep 1; }
  changed_since_mark() {
    find "$r" -xdev \( -path "$r/home" -o -path "$r/tmp" -o -path "$r/var/tmp" -o -path "$r/run" -o -path "$r/var/lib/xkb" \) -prune \
      -o -newer "$r/tmp/mark" -print | sed "s|^$r||"
  }
  none_changed() { out="$(changed_since_mark)"; [ -z "$out" ] || { echo "$out" | head -20; return 1; }; }
  # run_window USER SECONDS [VAR=VALUE...]: starts tessora, ends it by SIGTERM after SECONDS.
  run_window() {
    u="$1"; secs="$2"; shift 2
    as "$u" "$@" tessora > "$r/tmp/tessora-$u.log" 2>&1 &
    pid=$!
    sleep "$secs"
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; echo "tessora ended by itself (status $?): $(cat "$r/tmp/tessora-$u.log")"; return 1
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo "tessora did not end within 10 s of SIGTERM"; return 1; fi
    wait "$pid"; status=$?
    # A program that saves on SIGTERM and quits ends normally.
    [ "$status" -eq 0 ] || { echo "tessora ended with status $status: $(cat "$r/tmp/tessora-$u.log")"; return 1; }
  }

  # ---- 1. The package, installed by apt from Debian 12 alone ----
  pkg="$(dpkg-deb -f "$deb" Package)"; version="$(dpkg-deb -f "$deb" Version)"
  cp "$deb" "$r/tmp/"
  debname="$(basename "$deb")"
  inroot apt-get update -q > "$r/tmp/apt.log" 2>&1 || { tail -20 "$r/tmp/apt.log"; fail "apt-get update in the fresh root"; exit 1; }
  echo "Debian in the root: $(cat "$r/etc/debian_version"), $(inroot dpkg-query -W -f='${binary:Package}\n' | wc -l) packages"
  if apt_install "./tmp/$debname" && grep -q "^Setting up $pkg " "$r/tmp/apt.log"; then
    pass "apt-get install ./$debname: $(grep -c '^Setting up' "$r/tmp/apt.log") packages set up, all from Debian 12"
  else
    fail "apt-get install ./$debname (dependencies not resolved from Debian 12)"; exit 1
  fi
  check "dpkg --audit: every package configured" sh -c "[ -z \"\$(chroot '$r' dpkg --audit)\" ]"
  check "tessora and tessora-cli in /usr/bin" test -x "$r/usr/bin/tessora" -a -x "$r/usr/bin/tessora-cli"
  # Every library the programs link resolves, and libcurl.so.4, which they
  # load only at the first version check, is there too.
  check "the programs' libraries and libcurl.so.4 (loaded when first used) are installed" sh -c "
    ! chroot '$r' ldd /usr/bin/tessora /usr/bin/tessora-cli | grep 'not found' &&
    { chroot '$r' ldconfig -p | grep -q 'libcurl.so.4 ' || { echo 'no libcurl.so.4'; exit 1; }; }"

  # ---- 2. Ordinary users: their own folders, nothing written elsewhere ----
  inroot useradd -m -s /bin/bash ann && inroot useradd -m -s /bin/bash bob || { fail "useradd"; exit 1; }
  mark
  check "tessora-cli --version as user ann is the package's version $version" \
    sh -c "[ \"\$1\" = \"tessora-cli $version\" ] || { echo \"got: \$1\"; exit 1; }" sh "$(as ann tessora-cli --version 2>&1)"
  ann_data="$r/home/ann/.local/share/tessora"
  check "tessora as ann (offscreen, only what apt installed with the package) ends on SIGTERM" \
    run_window ann 4 QT_QPA_PLATFORM=offscreen
  check "ann's settings in ~/.config/tessora/Tessora.xml" test -s "$r/home/ann/.config/tessora/Tessora.xml"
  check "ann's PROJECTS, MASTER and LANGUAGE in ~/.local/share/tessora" \
    test -d "$ann_data/PROJECTS" -a -d "$ann_data/MASTER" -a -d "$ann_data/LANGUAGE"
  check "tessora-cli new, set and build as ann" \
    as ann sh -c 'p="$HOME/.local/share/tessora/PROJECTS/LineA" &&
      tessora-cli new "$p" && tessora-cli set "$p" eip.ip=10.1.2.3 mb.port=1502 && tessora-cli build "$p"'
  check "ann's configuration in ~/.local/share/tessora/PROJECTS/LineA (ParGen.xml, bin/bank.bin)" \
    test -s "$ann_data/PROJECTS/LineA/ParGen.xml" -a -s "$ann_data/PROJECTS/LineA/bin/bank.bin"
  check "tessora-cli get reads ann's values back" \
    sh -c "chroot_out=\"\$1\"; case \"\$chroot_out\" in *10.1.2.3*1502*|*1502*10.1.2.3*) ;; *) echo \"\$chroot_out\"; exit 1;; esac" sh \
    "$(as ann tessora-cli get .local/share/tessora/PROJECTS/LineA 2>&1)"
  check "tessora-cli --lang Deutsch finds the shipped German texts" \
    sh -c 'case "$1" in *"Konfiguration angelegt"*) ;; *) echo "$1"; exit 1;; esac' sh \
    "$(as ann tessora-cli --lang Deutsch new .local/share/tessora/PROJECTS/LineA2 2>&1)"
  ann_uid="$(inroot id -u ann)"
  check "every file of ann's is ann's own" sh -c "[ -z \"\$(find '$r/home/ann' ! -uid $ann_uid)\" ]"
  check "nothing written outside the users' homes (in /usr, /etc, /var)" none_changed

  # ---- Tools for the checks below, installed after the package's own run ----
  if apt_install --no-install-recommends xvfb x11-utils desktop-file-utils appstream python3-gi gir1.2-gmenu-3.0 gnome-menus; then
    pass "the checking tools installed (Xvfb, desktop-file-utils, appstream, gnome-menus)"
  else
    fail "the checking tools could not be installed"; exit 1
  fi

  # ---- A second user on an X server, with XDG folders of their own choice ----
  inroot Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp > "$r/tmp/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 50); do [ -S "$r/tmp/.X11-unix/X7" ] && break; sleep 0.1; done
  mark
  bob_env="DISPLAY=:7 XDG_CONFIG_HOME=/home/bob/conf XDG_DATA_HOME=/home/bob/data"
  check "tessora-cli new, set and build as bob (XDG_DATA_HOME=~/data)" \
    as bob $bob_env sh -c 'mkdir -p "$XDG_DATA_HOME/tessora/PROJECTS" && p="$XDG_DATA_HOME/tessora/PROJECTS/LineB" &&
      tessora-cli new "$p" && tessora-cli set "$p" eip.ip=10.9.8.7 && tessora-cli build "$p"'
  as bob $bob_env tessora > "$r/tmp/tessora-bob.log" 2>&1 &
  pid=$!
  # The main window: of class "tessora", mapped and viewable on the X server.
  shown=""
  for _ in $(seq 1 100); do
    sleep 0.2
    window="$(inroot env DISPLAY=:7 xwininfo -root -tree 2>/dev/null | grep '("tessora" "Tessora")' | head -1)"
    id="$(echo "$window" | awk '{ print $1 }')"
    [ -n "$id" ] && inroot env DISPLAY=:7 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' &&
      { shown="$(echo "$window" | sed 's/^ *0x[0-9a-f]* //; s/ *(.*) */ /')"; break; }
  done
  if [ -n "$shown" ]; then pass "tessora as bob shows its window on the X server: $shown"
  else fail "tessora as bob shows no window ($(cat "$r/tmp/tessora-bob.log"))"; fi
  sleep 1
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "tessora as bob ended on SIGTERM"
  else wait "$pid"; st=$?; [ $st -eq 0 ] && pass "tessora as bob ends on SIGTERM" || fail "tessora as bob ended with status $st"; fi
  kill -TERM "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  check "bob's settings in \$XDG_CONFIG_HOME/tessora/Tessora.xml" test -s "$r/home/bob/conf/tessora/Tessora.xml"
  check "bob's configuration in \$XDG_DATA_HOME/tessora/PROJECTS/LineB" test -s "$r/home/bob/data/tessora/PROJECTS/LineB/bin/bank.bin"
  check "each user has their own configurations" sh -c "
    [ \"\$(ls '$ann_data/PROJECTS' | tr '\n' ' ')\" = 'LineA LineA2 ' ] && [ \"\$(ls '$r/home/bob/data/tessora/PROJECTS')\" = LineB ] &&
    [ ! -e '$r/home/bob/.local/share/tessora' ] || { ls -R '$ann_data/PROJECTS' '$r/home/bob'; exit 1; }"
  check "ann's settings untouched by bob's run" sh -c "[ -z \"\$(find '$r/home/ann' -newer '$r/tmp/mark')\" ]"
  check "nothing written outside the users' homes by bob's run" none_changed

  # ---- 3. The desktop's menu ----
  desktop=/usr/share/applications/com.velmora.tessora.desktop
  check "menu entry in /usr/share/applications, desktop-file-validate" inroot desktop-file-validate "$desktop"
  exec_cmd="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$r$desktop" | head -1)"
  check "menu entry's Exec ($exec_cmd) is the installed program" sh -c "[ \"\$(chroot '$r' sh -c 'command -v $exec_cmd')\" = /usr/bin/tessora ]"
  icon="$(sed -n 's/^Icon=//p' "$r$desktop" | head -1)"
  check "menu entry's Icon ($icon) is an installed hicolor icon" sh -c "ls '$r'/usr/share/icons/hicolor/*/apps/'$icon'.svg '$r'/usr/share/icons/hicolor/*/apps/'$icon'.png 2>/dev/null | grep -q ."
  cat > "$r/tmp/menu.py" <<'EOF'
import sys
import gi
gi.require_version("GMenu", "3.0")
from gi.repository import GMenu, Gio
wanted = sys.argv[1]
# The menu a GNOME desktop shows (XDG menu: /etc/xdg/menus/gnome-applications.menu).
tree = GMenu.Tree.new("gnome-applications.menu", GMenu.TreeFlags.NONE)
tree.load_sync()
def walk(folder, path):
    found = []
    it = folder.iter()
    while True:
        kind = it.next()
        if kind == GMenu.TreeItemType.INVALID:
            return found
        if kind == GMenu.TreeItemType.DIRECTORY:
            sub = it.get_directory()
            found += walk(sub, path + [sub.get_name()])
        elif kind == GMenu.TreeItemType.ENTRY:
            entry = it.get_entry()
            if entry.get_desktop_file_id() == wanted:
                found.append("/".join(path) + " > " + entry.get_app_info().get_display_name())
found = walk(tree.get_root_directory(), [])
gio = [a for a in Gio.AppInfo.get_all() if a.get_id() == wanted and a.should_show()]
print("menu: " + ("; ".join(found) or "not listed"))
print("GIO: " + (gio[0].get_commandline() if gio else "not listed"))
sys.exit(0 if found and gio else 1)
EOF
  if out="$(as ann python3 /tmp/menu.py com.velmora.tessora.desktop 2>&1)"; then
    pass "the desktop's menu lists it for ann ($(echo "$out" | tr '\n' ' '))"
  else fail "the desktop's menu does not list it: $out"; fi

  # ---- AppStream ----
  metainfo=/usr/share/metainfo/com.velmora.tessora.metainfo.xml
  check "appstreamcli validate $metainfo" inroot appstreamcli validate --no-net "$metainfo"
  inroot appstreamcli refresh-cache --force > /dev/null 2>&1
  check "appstreamcli finds com.velmora.tessora in the software catalogue" \
    sh -c "chroot '$r' appstreamcli get com.velmora.tessora | grep -q 'Tessora'"

  # ---- 4. Removal ----
  inroot dpkg-query -L "$pkg" > "$r/tmp/files.txt"
  if inroot apt-get purge -y -q "$pkg" > "$r/tmp/apt.log" 2>&1; then
    left="$(while read -r f; do [ -e "$r$f" ] && [ ! -d "$r$f" ] && echo "$f"; done < "$r/tmp/files.txt")"
    for d in /usr/share/tessora /usr/share/doc/tessora; do [ -e "$r$d" ] && left="$left $d"; done
    if [ -z "$left" ]; then pass "apt-get purge removes all $(wc -l < "$r/tmp/files.txt") paths of the package"
    else fail "left after apt-get purge: $left"; fi
    check "the users' configurations stay after the removal" test -s "$ann_data/PROJECTS/LineA/ParGen.xml"
  else
    tail -20 "$r/tmp/apt.log"; fail "apt-get purge $pkg"
  fi
  [ "$failures" -eq 0 ]
  exit $?
fi

# ---- Outside: the package, the fresh root, lintian ----
if [ "$(id -u)" -ne 0 ]; then
  echo "deb-install-check: needs root (debootstrap, chroot, mounts): sudo sh $0" >&2
  exit 2
fi
start=$(date +%s)
for tool in debootstrap unshare setpriv lintian dpkg-deb; do
  command -v "$tool" > /dev/null || { TESSORA_EXTRA_PACKAGES="debootstrap" sh scripts/install-deps.sh || exit 1; break; }
done

# The package: the argument, else build-package's, rebuilt when a source is newer.
if [ $# -ge 1 ]; then
  deb="$(readlink -f "$1")"
  [ -f "$deb" ] || { echo "deb-install-check: no file $1" >&2; exit 2; }
else
  deb="$(ls build-package/tessora_*.deb 2>/dev/null | head -1)"
  stale=""
  if [ -n "$deb" ]; then
    stale="$(git ls-files | grep -vx scripts/deb-install-check.sh |
      while read -r f; do [ "$f" -nt "$deb" ] && { echo "$f"; break; }; done)"
  fi
  if [ -z "$deb" ] || [ -n "$stale" ]; then
    echo "Building the package (scripts/package.sh)${stale:+: $stale is newer than it}"
    sh scripts/package.sh > /tmp/tessora-package.log 2>&1 || { tail -30 /tmp/tessora-package.log; echo "FAIL: sh scripts/package.sh"; echo FAIL; exit 1; }
    deb="$(ls build-package/tessora_*.deb | head -1)"
  fi
  deb="$(readlink -f "$deb")"
fi
echo "Package: $deb ($(du -k "$deb" | cut -f1) KiB; $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) $(dpkg-deb -f "$deb" Architecture))"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# This machine's Debian mirror (deb822 .sources or one-line .list), for bookworm.
mirror_for() { # mirror_for SUITE
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk -v s="$1" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) { if ($(i + 1) == s) print $i; break } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk -v s="$1" '
      /^[ \t]*$/ { if (uri != "" && ok) print uri; uri = ""; ok = 0; next }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == s) ok = 1 }
      END { if (uri != "" && ok) print uri }' "$f"
  done
}
mirror="${TESSORA_DEBIAN_MIRROR:-$(mirror_for bookworm | head -1)}"
security="$(mirror_for bookworm-security | head -1)"
[ -n "$mirror" ] || { echo "deb-install-check: no Debian 12 mirror in /etc/apt/sources.list*; set TESSORA_DEBIAN_MIRROR" >&2; exit 2; }
arch="$(dpkg --print-architecture)"

cache="${TESSORA_BOOKWORM_CACHE:-/var/tmp/tessora-bookworm-root}"
tarball="$cache/bookworm-minbase-$arch.tar.gz"
mkdir -p "$cache"
if [ ! -s "$tarball" ] || [ "${TESSORA_DEB_CHECK_REFRESH:-0}" = 1 ]; then
  echo "Bootstrapping a fresh Debian 12 from $mirror (kept in $tarball)"
  fresh="$(mktemp -d "$cache/bootstrap.XXXXXX")"
  if ! debootstrap --variant=minbase --arch="$arch" bookworm "$fresh" "$mirror" > "$cache/debootstrap.log" 2>&1; then
    tail -20 "$cache/debootstrap.log"; rm -rf "$fresh"; echo "FAIL: debootstrap"; echo FAIL; exit 1
  fi
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -n "$security" ] && echo "deb $security bookworm-security main"
  } > "$fresh/etc/apt/sources.list"
  chroot "$fresh" apt-get clean
  rm -rf "$fresh"/var/lib/apt/lists/*
  tar -C "$fresh" --numeric-owner -cpzf "$tarball.part" . && mv "$tarball.part" "$tarball"
  rm -rf "$fresh"
fi

# A pristine copy for this run.
root="$(mktemp -d "$cache/run.XXXXXX")"
cleanup() {
  # The mounts live only in the namespace below; never remove a root that still holds one.
  if grep -q " $root/" /proc/self/mounts; then echo "deb-install-check: $root still has mounts; left in place" >&2
  elif [ "${TESSORA_DEB_CHECK_KEEP:-0}" = 1 ]; then echo "Kept the root in $root"
  else rm -rf "$root"; fi
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted"; echo FAIL; exit 1' INT TERM HUP
tar -C "$root" --numeric-owner -xpzf "$tarball"
chmod 755 "$root"

unshare --mount --propagation private --pid --fork --mount-proc sh "$self" --in-namespace "$root" "$deb" "$cache/archives"
status=$?

if lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" > /tmp/tessora-lintian.log 2>&1; then
  echo "PASS: lintian reports no error ($(grep -c '^W:' /tmp/tessora-lintian.log) warnings)"
else
  cat /tmp/tessora-lintian.log; echo "FAIL: lintian"; status=1
fi
cleanup
trap - EXIT
echo "Time: $(( $(date +%s) - start )) s"
if [ "$status" -eq 0 ]; then echo PASS; exit 0; fi
echo FAIL
exit 1
