#!/usr/bin/env bash
# Installs what building and testing Quillfen needs on Debian 12 or Ubuntu,
# skipping packages that are already there. Uses sudo when not root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  clang libclang-rt-dev
  xvfb xauth x11-utils imagemagick strace appstream locales lintian
  libminizip-dev libisal-dev zlib1g-dev python3-openpyxl
  libreoffice-calc-nogui fonts-dejavu-core poppler-utils
  at-spi2-core dbus-daemon dbus-x11 python3-pyatspi
)
if [[ "${1:-}" == "--runtime" ]]; then
  packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libminizip-dev libisal-dev zlib1g-dev fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq || true
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
