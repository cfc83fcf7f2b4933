#!/usr/bin/env bash
# Builds everything and runs the main job: dist/Gauges/Rt_Zephel.gau, the
# preview pictures in dist/preview/ and the release, dist/Rt_Zephel-VERSION.zip.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The same flags as the test command, so that ./test.sh after it rebuilds nothing.
cmake --preset native -DZEPHEL_WERROR=ON >/dev/null
cmake --build --preset native  # builds the win32 preset's module first

mkdir -p dist/Gauges
cp build/native/win32/Rt_Zephel.gau dist/Gauges/Rt_Zephel.gau.tmp
mv dist/Gauges/Rt_Zephel.gau.tmp dist/Gauges/Rt_Zephel.gau
echo "built dist/Gauges/Rt_Zephel.gau ($(stat -c %s dist/Gauges/Rt_Zephel.gau) bytes)"

scripts/previews.sh

scripts/release.sh dist
