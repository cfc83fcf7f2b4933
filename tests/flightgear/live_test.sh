#!/usr/bin/env bash
# FlightGear flies the panel, live: installs FlightGear with apt when it is
# missing, starts it headless under Xvfb (under a time-out, in the air over
# BIKF), runs live.test.mjs against `zephel serve --flightgear`, which flies
# turns and a climb with the c172p's autopilot and checks the page in
# chromium, then stops FlightGear by its process id.
#
#   tests/flightgear/live_test.sh [ZEPHEL]        (as root for the install)
#
# FG_HOME defaults to build/flightgear-home, so the navigation cache of the
# first start (~45 s) is kept. ZEPHEL_FG_CAPTURE=FILE keeps the feed lines
# FlightGear wrote (--generic=file,out,...) as FILE.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zephel=$(realpath "${1:-$root/build/native/tools/zephel/zephel}")
fgfs=/usr/games/fgfs

if [ ! -x "$fgfs" ] || ! command -v xvfb-run >/dev/null; then
  echo "live_test: installing FlightGear and Xvfb (about 1.85 GB)"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends flightgear xvfb
fi
[ -d "$root/tests/browser/node_modules/playwright-core" ] ||
  (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d /tmp/zephel-fg-live.XXXXXX)
export FG_HOME=${FG_HOME:-$root/build/flightgear-home}
export DBUS_FATAL_WARNINGS=0
mkdir -p "$FG_HOME"
base=$((20000 + RANDOM % 20000))
in_port=$base out_port=$((base + 1)) props_port=$((base + 2))

mapfile -t options < <("$zephel" flightgear --protocol-dir "$work/data" --ports "$in_port:$out_port")
printf 'live_test: fgfs options from zephel flightgear:\n'
printf '  %s\n' "${options[@]}"

runner=''
fgfs_pid=''
stop_flightgear() {
  if [ -n "$fgfs_pid" ] && kill -0 "$fgfs_pid" 2>/dev/null; then
    kill "$fgfs_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$fgfs_pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$fgfs_pid" 2>/dev/null || true
  fi
  [ -n "$runner" ] && wait "$runner" 2>/dev/null || true
  if [ -n "${ZEPHEL_FG_CAPTURE:-}" ] && [ -s "$work/captured.csv" ]; then cp "$work/captured.csv" "$ZEPHEL_FG_CAPTURE"; fi
  rm -rf "$work"
}
trap stop_flightgear EXIT

# Nothing drawn and the frame rate capped: real time on two shared cores.
timeout 900 xvfb-run -a -s "-screen 0 640x480x24" "$fgfs" \
  --aircraft=c172p --airport=BIKF --altitude=2000 --vc=100 --heading=300 --in-air \
  --disable-sound --disable-splash-screen --disable-ai-traffic --disable-real-weather-fetch --max-fps=40 \
  --prop:/sim/rendering/draw-mask/terrain=false --prop:/sim/rendering/draw-mask/models=false \
  --prop:/sim/rendering/draw-mask/aircraft=false --prop:/sim/rendering/draw-mask/clouds=false \
  "${options[@]}" "--generic=file,out,18,$work/captured.csv,rt-zephel-feed" "--props=$props_port" \
  >"$work/fgfs.log" 2>&1 &
runner=$!

# FlightGear's own process: the fgfs child of xvfb-run, itself the child of timeout.
for _ in $(seq 100); do
  for p in $(ps -o pid= --ppid "$runner") ; do
    for c in $(ps -o pid= --ppid "$p"); do
      [ "$(cat /proc/"$c"/comm 2>/dev/null)" = fgfs ] && fgfs_pid=$c
    done
  done
  [ -n "$fgfs_pid" ] && break
  sleep 0.2
done
[ -n "$fgfs_pid" ] || { echo "live_test: fgfs did not start"; cat "$work/fgfs.log"; exit 1; }
echo "live_test: fgfs is process $fgfs_pid"

FG_PROPS_PORT=$props_port FG_IN_PORT=$in_port FG_OUT_PORT=$out_port ZEPHEL_EXE="$zephel" \
  node --test --test-reporter=spec "$here/live.test.mjs"
