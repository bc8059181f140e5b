#!/usr/bin/env bash
# Builds the Debian package of the workstation into build/package/:
#   build/package/klbws_<version>_<arch>.deb
# (klbws, klbsim, klbtool and the recording service klbrecd with its unit
# klbrec@.service, the desktop entry, icons and manual pages;
# binaries stripped). Install it with: sudo apt install ./build/package/klbws_*.deb
# KLB_BUILD_DIR names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${KLB_BUILD_DIR:-build}
bash scripts/deps.sh
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$B" --target klbws klbsim klbtool klbrecd klb_install_data "$@"
rm -f "$B"/package/klbws_*.deb
(cd "$B" && cpack -G DEB -B "$PWD/package" >/dev/null)
deb=$(ls "$B"/package/klbws_*.deb)
echo "Package: $deb ($(dpkg-deb -f "$deb" Installed-Size) KiB installed)"
echo "Install: sudo apt install ./$deb"
