#!/bin/sh
# Installs a build into a throw-away root (DESTDIR, prefix /usr) and checks the
# installed program as a user without a program folder of their own meets it:
# every file in its GNU folder, the menu entry and the AppStream data valid,
# tessora-cli's version and the shipped languages found, and tessora keeping
# the user's files in the user's XDG folders, writing nothing beside itself,
# saving its settings when SIGTERM ends it. Prints PASS or FAIL; exit 0 on PASS.
#
#   sh scripts/install-check.sh [BUILD_DIR]     # default: build-tests (built)
set -u
cd "$(dirname "$0")/.."
build="${1:-build-tests}"
root="$(mktemp -d /tmp/tessora-install-XXXXXX)"
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
usr="$root/usr"
for f in bin/tessora bin/tessora-cli share/tessora/LANGUAGE/English.lng share/tessora/LANGUAGE/Deutsch.lng \
  share/tessora/LANGUAGE/Deutsch.bmp share/applications/com.velmora.tessora.desktop \
  share/icons/hicolor/scalable/apps/com.velmora.tessora.svg share/metainfo/com.velmora.tessora.metainfo.xml \
  share/doc/tessora/README.md share/doc/tessora/LICENSE share/doc/tessora/copyright share/doc/tessora/changelog.gz; do
  [ -f "$usr/$f" ] || fail "missing $f"
done
for page in tessora.1 tessora-cli.1; do
  zcat "$usr/share/man/man1/$page.gz" 2>/dev/null | grep -q '^\.TH' || fail "missing man page $page"
done
completion="$usr/share/bash-completion/completions/tessora-cli"
[ -f "$completion" ] || fail "missing bash completion"
bash -n "$completion" 2>/dev/null && grep -q "complete .*tessora-cli" "$completion" || fail "bash completion does not load"
grep -q "Apache License" "$usr/share/doc/tessora/LICENSE" || fail "LICENSE is not the Apache License"
grep -q "<project_license>Apache-2.0</project_license>" "$usr/share/metainfo/com.velmora.tessora.metainfo.xml" \
  || fail "AppStream data without the licence"

desktop-file-validate "$usr/share/applications/com.velmora.tessora.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/com.velmora.tessora.metainfo.xml" >/dev/null \
  || fail "appstreamcli validate: $(appstreamcli validate --no-net "$usr/share/metainfo/com.velmora.tessora.metainfo.xml")"

# One version: CMake's, in tessora-cli and the AppStream data.
version="$(sed -n 's/^project(Tessora VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)"
[ "$("$usr/bin/tessora-cli" --version)" = "tessora-cli $version" ] || fail "tessora-cli --version is not $version"
grep -q "release version=\"$version\"" "$usr/share/metainfo/com.velmora.tessora.metainfo.xml" \
  || fail "AppStream release is not $version"

# A user of the machine: a home of their own, no program folder. Nothing the
# programs do may add a file to the installed tree.
find "$usr" | sort > "$root/before.txt"
home="$root/home/ann"
mkdir -p "$home"
run() { env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$@"; }
out="$(cd "$root" && run "$usr/bin/tessora-cli" --lang Deutsch new "$root/LineA" 2>&1)" || fail "tessora-cli new: $out"
case "$out" in *"Konfiguration angelegt"*) ;; *) fail "tessora-cli did not find the shipped German texts: $out" ;; esac

env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$usr/bin/tessora" >"$root/tessora.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do [ -d "$home/.local/share/tessora/PROJECTS" ] && break; sleep 0.1; done
sleep 1
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "tessora did not end on SIGTERM"; fi
wait "$pid" 2>/dev/null
[ -f "$home/.config/tessora/Tessora.xml" ] || fail "no settings in ~/.config/tessora after SIGTERM ($(cat "$root/tessora.log"))"
for d in PROJECTS MASTER LANGUAGE; do [ -d "$home/.local/share/tessora/$d" ] || fail "no ~/.local/share/tessora/$d"; done
find "$usr" | sort > "$root/after.txt"
extra="$(comm -13 "$root/before.txt" "$root/after.txt" | head -5)"
[ -z "$extra" ] || fail "written beside the installed program: $extra"

if [ "$failures" -eq 0 ]; then echo PASS; exit 0; fi
echo "FAIL ($failures)"
exit 1
