#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test mildas and milcnv.
# Packages already installed are skipped; apt-get runs through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libglib2.0-dev shared-mime-info desktop-file-utils
  libcups2-dev cups cups-client cups-bsd
  libpoppler-private-dev poppler-data poppler-utils libzip-dev libexpat1-dev libxml2-dev zlib1g-dev
  libicu-dev libtesseract-dev libleptonica-dev tesseract-ocr-jpn tesseract-ocr-jpn-vert tesseract-ocr-osd
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool fonts-ipafont-gothic imagemagick appstream pango1.0-tools
  dbus-daemon
  ripgrep hyperfine python3 tesseract-ocr
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
