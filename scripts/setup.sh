#!/usr/bin/env bash
# Installs what the build, the tests and the desktop host need on Debian 12,
# when it is missing (apt-get, as root).
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  clang libclang-rt-14-dev valgrind
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libspng-dev libdeflate-dev liblua5.4-dev libicu-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgbm1
  android-liblog-dev android-libetc1-dev
  openjdk-17-jdk-headless openjdk-17-jre fonts-wqy-microhei
  xvfb x11-apps
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root (or install the packages above) and try again" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
