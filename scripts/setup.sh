#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kivo needs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  bison
  zlib1g-dev libbrotli-dev
  libicu-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev   # HTTP client behind HttpConnection
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
