#!/usr/bin/env bash
# Installs the Debian 12 packages Quellix needs, and nothing when they are all present.
#   install-deps.sh          what building and running the program needs
#   install-deps.sh --test   also what the tests, benchmarks and fuzzer need
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libgtest-dev libbenchmark-dev
  qt6-wayland libqt6svg6
)
test_pkgs=(
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core libx11-dev
  libstb-dev clang clang-format libclang-rt-14-dev
  weston
  desktop-file-utils appstream dpkg-dev file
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
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
