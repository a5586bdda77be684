#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when all are present.
# `setup.sh --list` prints the list instead (scripts/check-packages.py reads it).
set -euo pipefail
PACKAGES=(
  cmake ninja-build ccache g++ clang libclang-rt-14-dev llvm pkg-config python3
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  zlib1g-dev libisal-dev libgmime-3.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox libxcb1-dev
  pff-tools pst-utils time
  ghostscript poppler-utils fonts-dejavu-core fonts-ipafont-gothic fonts-noto-cjk fonts-noto-ui-core
  dovecot-imapd openssl
  unrtf python3-olefile libemail-outlook-message-perl libemail-address-perl
)
if [ "${1:-}" = --list ]; then printf '%s\n' "${PACKAGES[@]}"; exit 0; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
