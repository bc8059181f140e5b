#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run need.
# Quick when everything is already there.
set -euo pipefail
PKGS=(cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config
      qt6-base-dev qt6-serialport-dev qt6-l10n-tools qt6-tools-dev libminizip-dev libdeflate-dev zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      clang-format fonts-wqy-microhei xvfb xauth unzip zip libxcb1-dev libx11-dev python3 desktop-file-utils strace ser2net libsystemd-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
