#!/usr/bin/env bash
# Installs the Debian 12 packages Quellix needs, and nothing when they are all present.
#   install-deps.sh          what building and running the program needs
#   install-deps.sh --test   also what the tests, benchmarks and fuzzer need
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ help2man
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libegl-dev libpng-dev zlib1g-dev
  # The picture readers and writers: JPEG, WebP (with its container's chunks),
  # TIFF (its strips compressed with libdeflate, as libtiff does), GIF, the
  # EXIF orientation of each, and their colour profiles.
  libjpeg62-turbo-dev libwebp-dev libtiff-dev libdeflate-dev libexif-dev liblcms2-dev libgif-dev
  pkgconf
  # Loaded at run time, so nothing above pulls them in: the platform plugins,
  # Mesa's GL drivers (GLX on X11, EGL on Wayland and for the tests' GL oracle), the SVG
  # plugin for the window icon, a font for the text.
  qt6-qpa-plugins qt6-wayland libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libqt6svg6 fonts-dejavu-core
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  # Makes the HEIC and AVIF files the tests show to be refused.
  libheif-dev
  xvfb xauth x11-utils xdotool imagemagick xclip
  # A second reader of animations' frames and frame times.
  python3-pil
  libx11-dev libxext-dev libxtst-dev
  clang clang-format libclang-rt-14-dev cmake-format shellcheck
  weston
  desktop-file-utils appstream dpkg-dev file
  # The package test reads the manual page the way a user does.
  man-db
)

pkgs=("${build_pkgs[@]}")
[[ "${1:-}" == "--test" ]] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing: ${missing[*]}; install them as root, or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
# Another package manager (unattended upgrades on a new machine, a second
# install) may hold the lock: wait for it rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
for lock in /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock; do
  if command -v fuser >/dev/null && "${sudo[@]}" fuser "$lock" >/dev/null 2>&1; then
    echo "Waiting for the package manager that holds $lock (up to 10 minutes)"
    break
  fi
done
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
