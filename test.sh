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
cmake --preset sanitize -DZEPHEL_WERROR=ON >/dev/null
# The browser tests' own packages, exactly as locked (no browser download).
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

# The sanitizer build compiles while the native tests run: those spend much
# of their time waiting on ticks, browsers, Wine and time-outs. Its output is
# kept and shown once the native tests are done.
sanitize_log=build/sanitize-build.log
cmake --build --preset sanitize >"$sanitize_log" 2>&1 &
sanitize_build=$!
trap 'kill "$sanitize_build" 2>/dev/null || true' EXIT
native_status=0
ctest --preset native -j2 "$@" || native_status=$?
sanitize_status=0
wait "$sanitize_build" || sanitize_status=$?
trap - EXIT
cat "$sanitize_log"
if ((native_status != 0)); then
  echo "test.sh: the native tests failed" >&2
  exit "$native_status"
fi
if ((sanitize_status != 0)); then
  echo "test.sh: the sanitizer build failed (above)" >&2
  exit "$sanitize_status"
fi
ctest --preset sanitize -j2 "$@"
