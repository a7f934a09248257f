#!/bin/sh
# Builds the Debian package build-package/tessora_<version>_<arch>.deb (CPack,
# with dpkg-shlibdeps for the libraries the programs link) and checks it with
# lintian, which must report no error. Installs what is missing first.
#
#   sh scripts/package.sh
#   sudo apt-get install ./build-package/tessora_1.001_amd64.deb
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
before="$(git status --porcelain 2>/dev/null || true)"
# Debian's hardening flags, as its own package builds use them.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTESSORA_BUILD_TESTS=OFF -DTESSORA_BUILD_BENCH=OFF
cmake --build build-package -j"$(nproc)"
rm -f build-package/tessora_*.deb
(cd build-package && cpack -G DEB)
after="$(git status --porcelain 2>/dev/null || true)"
if [ "$before" != "$after" ]; then
  echo "The build wrote into the source tree:" >&2
  echo "$after" >&2
  exit 1
fi
deb="$(ls build-package/tessora_*.deb)"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
echo "Built $deb (lintian: no errors)"
