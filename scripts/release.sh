#!/usr/bin/env bash
# Makes the release a pilot installs, dist/Rt_Zephel-VERSION.zip (VERSION is
# the module's ProductVersion): the .gau under Gauges\, the sample panel
# folder, its preview picture and the readme. The zip is the same bytes at
# every build of the same sources (scripts/make_zip.py).
#
#   scripts/release.sh [OUT_DIR]        default dist; ZEPHEL and GAU override
#                                       the workbench and the module used
# OUT_DIR, ZEPHEL and GAU are taken from the caller's directory; the
# defaults lie in the source tree.
set -euo pipefail
from_caller() { realpath -ms -- "$1"; }  # absolute, from here, links kept
zephel=$(from_caller "${ZEPHEL:-$(dirname "$0")/../build/native/tools/zephel/zephel}")
gau=$(from_caller "${GAU:-$(dirname "$0")/../build/native/win32/Rt_Zephel.gau}")
out_dir=$(from_caller "${1:-$(dirname "$0")/../dist}")
cd "$(dirname "$0")/.."

version=$(sed -n 's/^ *VALUE "ProductVersion", "\([^"]*\)".*/\1/p' resources/Rt_Zephel.rc)
[[ -n "$version" ]] || { echo "release: no ProductVersion in resources/Rt_Zephel.rc" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/Gauges"
cp "$gau" "$stage/Gauges/Rt_Zephel.gau"
"$zephel" panelcfg --out "$stage/Sample Panel" >/dev/null
"$zephel" panel --cfg "$stage/Sample Panel" -o "$stage/Rt_Zephel_preview.png" \
  --set airspeed=140 --set height=320 --set heading=135 --set course=150 \
  --set pitch=3 --set bank=10 --set slip=-12 --set gear=0 --set flaps=0 >/dev/null
# The readme is for Windows users of 2000 to 2002, whose Notepad shows a file
# with bare LF line ends as one long line: it leaves with CRLF.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' release/readme.txt >"$stage/Rt_Zephel_readme.txt"

mkdir -p "$out_dir"
zip="$out_dir/Rt_Zephel-$version.zip"
/usr/bin/python3 scripts/make_zip.py "$stage" "$zip"
echo "built $zip ($(stat -c %s "$zip") bytes)"
