#!/usr/bin/env bash
# Runs one fuzz target for a while from its seeds:
#     fuzz/run.sh BUILD_FUZZ_DIR scenario|bitmap|panelcfg|module|requests SECONDS
# New inputs collect in BUILD_FUZZ_DIR/corpus-TARGET; a crash leaves its
# input there as crash-* and ends the run with a failure.
set -euo pipefail
dir=$1 target=$2 seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
case $target in
  scenario) seeds=("$here/corpus/scenario" "$here/../scenarios"); extra=(-dict="$here/scenario.dict") ;;
  bitmap)   seeds=("$here/../resources"); extra=(-max_len=400000) ;;
  panelcfg) seeds=("$here/corpus/panelcfg" "$here/../tests/cli/panels/two_windows"); extra=(-dict="$here/panelcfg.dict" -max_len=65536) ;;
  requests) seeds=("$here/corpus/requests"); extra=(-dict="$here/requests.dict" -max_len=200000) ;;
  module)   # the built .gau and the deliberately wrong fixture module, from the native
            # build's 32-bit folder (or the one ZEPHEL_MODULE_SEEDS names), where they are built
            seeds=("$dir/seeds-module"); extra=(-max_len=2000000)
            mkdir -p "$dir/seeds-module"
            modules=${ZEPHEL_MODULE_SEEDS:-$here/../build/native/win32}
            for gau in "$modules/Rt_Zephel.gau" "$modules/wrong_module.gau"; do
              [[ -f $gau ]] && cp "$gau" "$dir/seeds-module/"
            done ;;
  *) echo "run.sh: unknown target '$target'; expected scenario, bitmap, panelcfg, module or requests" >&2; exit 2 ;;
esac
work="$dir/corpus-$target"
mkdir -p "$work"
existing=()
for s in "${seeds[@]}"; do [[ -d $s ]] && existing+=("$s"); done
exec "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$dir/crash-$target-" -print_final_stats=1 "${extra[@]}" "$work" "${existing[@]}"
