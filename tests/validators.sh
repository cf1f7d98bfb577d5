#!/usr/bin/env bash
# The field's own validators on the built plugins, as users' hosts judge
# them: the VST3 SDK's validator (extended), pluginval at strictness 10 with
# its editor opened on a virtual display on the VST3 bundle, its tests three
# times over in an order of their seed's (two seeds, the first the one that
# found the VST3 state leaving out the program), and on the LV2 bundle in
# their own order (the one exception, below), and clap-info's reading of the
# CLAP file. The binaries come from the folder
# $MORVANE_VALIDATORS, or else ../shared/tools beside the checkout; without
# them the test says so and is skipped (status 77).
#
#   validators.sh SOURCE_DIR TOOL PLUGIN [RUNNER...]
#
# TOOL is the binary's name (vst3-validator, vst3-validator-win32.exe,
# vst3-validator-win64.exe, pluginval, clap-info); RUNNER, where given,
# runs it (the Windows ones under the tests' Wine session).
set -euo pipefail
source_dir=$1 tool=$2 plugin=$3
shift 3
tools=${MORVANE_VALIDATORS:-$source_dir/../shared/tools}
if [ ! -f "$tools/$tool" ]; then
  echo "skipped: no $tool in $tools (set MORVANE_VALIDATORS to the folder that holds the validators)"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT

case "$tool" in
  vst3-validator*)
    "$@" "$tools/$tool" -e "$plugin" >"$out" 2>&1 || true
    result=$(grep -m 1 '^Result:' "$out" || true)
    echo "$tool: ${result:-no result}"
    [[ $result =~ ^Result:\ [0-9]+\ tests\ passed,\ 0\ tests\ failed ]] || { grep -E 'ERROR|\[Failed\]' "$out" >&2 || cat "$out" >&2; exit 1; }
    ;;
  pluginval)
    # The one exception: pluginval's LV2 host fails its own state test in a
    # random order. It saves a state from its control ports but reads each
    # parameter from a cache of its own that reaches the ports only at the
    # next processing call, so after a test that set values without
    # processing the state it saves is not what it reads back; a plugin of
    # ports alone has no part in either. The LV2 bundle takes the tests in
    # their order.
    order=(--repeat 3 --randomise) said="three times in random order"
    if [[ $plugin == *.lv2 ]]; then order=() said="in order"; fi
    for seed in 0x350538b 0x1; do
      if ! xvfb-run -a -s "-screen 0 1400x900x24" "$tools/$tool" --strictness-level 10 --random-seed "$seed" \
        "${order[@]}" --validate "$plugin" >"$out" 2>&1 || ! grep -q '^SUCCESS' "$out"; then
        grep -iE 'FAIL|!!!' "$out" >&2 || tail -n 20 "$out" >&2
        echo "pluginval: seed $seed failed on $plugin" >&2
        exit 1
      fi
      echo "pluginval: seed $seed, strictness 10, $said: SUCCESS"
    done
    ;;
  clap-info)
    "$tools/$tool" "$plugin" >"$out" 2>&1
    python3 - "$out" <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
count = info.get("plugin_count")
assert count == 2, f"clap-info: {count} plugins, expected 2"
print(f"clap-info: {count} plugins, each read without an error")
PY
    ;;
  *) echo "validators: unknown tool $tool" >&2; exit 2 ;;
esac
