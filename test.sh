#!/usr/bin/env bash
# Runs every test: unit, host and picture tests of the native build (which
# builds the 32-bit module first), binary tests of the shipped .gau and the
# artwork check, with warnings as errors; then the unit and host tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang), and short
# runs of the fuzz targets on the same libraries.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset native -DZEPHEL_WERROR=ON >/dev/null
cmake --build --preset native
# The browser tests' own packages, exactly as locked (no browser download).
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
ctest --preset native -j2 "$@"
cmake --preset sanitize -DZEPHEL_WERROR=ON >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize -j2 "$@"
