#!/usr/bin/env bash
# Runs every test: unit, host and picture tests of the native build, binary
# tests of the shipped .gau, the artwork check, short fuzz runs and the
# browser tests of zephel serve.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build-both.sh
# The browser tests' own packages, exactly as locked (no browser download).
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
ctest --preset native -j2 "$@"
