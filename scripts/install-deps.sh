#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need, when missing.
# Runs as root on a fresh Debian 12 machine (or with sudo); does nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libfmt-dev libidn11-dev
  libboost-regex-dev libxml2-dev libgumbo-dev libcpp-httplib-dev
  libpng-dev zlib1g-dev libcairo2-dev libpango1.0-dev fontconfig fonts-wine fonts-liberation
  libjs-mootools ca-certificates openssl curl
  python3 librsvg2-bin libgif-dev
  chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm for the page tests: the machine's own when it has them, else Debian's.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
