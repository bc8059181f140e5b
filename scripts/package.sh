#!/usr/bin/env bash
# Builds the Debian package of the workstation into build/package/:
#   build/package/klbws_<version>_<arch>.deb
# (klbws, klbsim, klbtool with their desktop entry, icons and manual pages;
# binaries stripped). Install it with: sudo apt install ./build/package/klbws_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target klbws klbsim klbtool klb_install_data "$@"
rm -f build/package/klbws_*.deb
(cd build && cpack -G DEB -B "$PWD/package" >/dev/null)
deb=$(ls build/package/klbws_*.deb)
echo "Package: $deb ($(dpkg-deb -f "$deb" Installed-Size) KiB installed)"
echo "Install: sudo apt install ./$deb"
