#!/usr/bin/env bash
# Installs what the builds and tests need. Safe to run again: it only calls
# apt-get when a package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 wine wine32:i386 wine64 xvfb x11-apps imagemagick
  zlib1g-dev libssl-dev python3-ppmd python3-cryptography xz-utils zstd gzip
  # Shares compiled objects between the builds of several checkouts.
  ccache
  # The 64-bit Windows test build, for kernels that cannot start Wine's 32-bit
  # loader (see build.sh).
  g++-mingw-w64-x86-64
  # Signs an installer in the installer test, with a certificate made by openssl.
  osslsigncode openssl
  # Independent readers of a branded installer's resources (test oracles only).
  python3-pefile icoutils
  # The 32-bit Linux build (build/i386) and the user-mode emulator its tests run
  # under, called by name: no binfmt handler is registered.
  g++-multilib qemu-user-static
)

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi

added_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  added_arch=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
# The package lists are refreshed only when something is to be installed and
# they are empty or older than the added architecture.
if [ "$added_arch" = 1 ] || [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
  $sudo apt-get update
fi
if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  # Stale lists: refresh once and retry.
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
