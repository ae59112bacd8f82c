#!/usr/bin/env bash
# Installs the Debian packages rotbench builds, runs and tests with. A no-op when all are present.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libsdl1.2-dev freeglut3-dev libgl1-mesa-dev libgl1-mesa-dri libpng-dev zlib1g-dev
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  libopencv-imgproc-dev libpixman-1-dev libhalide14-0-dev
  xvfb xauth xdotool x11-utils libx11-dev imagemagick librsvg2-bin valgrind strace python3 chromium man-db bash-completion
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
