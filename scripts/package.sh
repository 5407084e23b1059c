#!/usr/bin/env bash
# Builds the Debian package harkling_<version>_<arch>.deb in build-package/
# (or $HARK_PACKAGE_DIR): a build of the program alone, laid out by the install
# rules under /usr, its library dependencies computed by dpkg-shlibdeps. Lists
# the package and fails when the program, its pages, its catalogue or its
# desktop files are missing, or when the reference service or a test got in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${HARK_PACKAGE_DIR:-$root/build-package}
bash "$root/scripts/setup.sh"

# Only the program is built; the install step must not wait for the tests.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON ${HARK_CMAKE_ARGS:-} >/dev/null
cmake --build "$out" -j2 --target harkling hark_app_data
rm -f "$out"/harkling_*.deb
(cd "$out" && cpack -G DEB --config CPackConfig.cmake)

shopt -s nullglob
debs=("$out"/harkling_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package: expected one harkling_*.deb in $out, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

dpkg-deb --info "$deb"
listing=$(dpkg-deb --contents "$deb")
echo "$listing"

status=0
for path in ./usr/bin/harkling ./usr/lib/harkling/harkling \
    ./usr/lib/harkling/static/index.html ./usr/lib/harkling/local/local.html \
    ./usr/lib/harkling/local/listen.html ./usr/lib/harkling/local/paragraph.html \
    ./usr/lib/harkling/locale/zh_CN.qm ./usr/lib/harkling/scripts/stats.lua \
    ./usr/lib/harkling/plugins/ \
    ./usr/share/applications/org.harkling.Harkling.desktop \
    ./usr/share/metainfo/org.harkling.Harkling.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/org.harkling.Harkling.svg; do
  if ! awk '{print $6}' <<<"$listing" | grep -qxF "$path"; then
    echo "package: missing $path" >&2
    status=1
  fi
done
if grep -qE 'hark-service|/tst_|bench_|/content/' <<<"$listing"; then
  echo "package: the reference service, a test or a benchmark is in the package" >&2
  status=1
fi
if ! dpkg-deb --field "$deb" Depends | grep -q 'libqt5webkit5'; then
  echo "package: the dependencies were not computed from the libraries" >&2
  status=1
fi
[ $status -eq 0 ] || exit $status
echo "package: $deb ($(du -h "$deb" | cut -f1))"
