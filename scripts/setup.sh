#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent and
# quick when everything is already there; run as root (or with sudo at hand).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config                      # native build
  g++-mingw-w64-i686 binutils-mingw-w64-i686            # Rt_Zephel.gau
  libcairo2-dev libpixman-1-dev fonts-dejavu-core       # artwork and pictures
  libgif-dev libcli11-dev nlohmann-json3-dev            # workbench
  libunicorn-dev libcapstone-dev                        # emulated backend
  googletest libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  python3 python3-pefile python3-pytest python3-unicorn # binary tests
  clang libclang-rt-14-dev                              # fuzz targets
  wine wine32:i386                                      # the .gau under Windows' own loader
  libcpp-httplib-dev libpng-dev                         # zephel serve
  chromium                                              # browser tests of zephel serve
)
# Node.js and npm drive the browser tests (playwright-core from npm); a
# machine that already has a node with npm keeps it.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Wine's 32-bit half comes from the i386 architecture; its package lists
# arrive with the next apt-get update.
added_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for wine32"
  "${SUDO[@]}" dpkg --add-architecture i386
  added_i386=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  [[ $added_i386 -eq 1 ]] && "${SUDO[@]}" apt-get update -qq
  exit 0
fi

echo "setup: installing ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
