#!/usr/bin/env bash
# The VST3 and CLAP plugins in hosts nobody here wrote: Ardour 7 (its VST3
# scanner, and headless with the plugin on a track and exports against the
# render tool), Qtractor's plugin scanner (Debian's one CLAP host), and the
# install each format's component makes.
#
#   plugin_real_hosts.sh CHECK BUILD_DIR TEST_WAV MORVANE_RENDER
#
# CHECK is one of: install, exports, vst3-scan, clap-scan, ardour.
# TEST_WAV is tests/lv2_test_wav, which writes and compares WAV files.
set -euo pipefail

check=$1 build=$2 test_wav=$3 render=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

vst3_binary=kv-morvane2.vst3/Contents/$(uname -m)-linux/kv-morvane2.so

# Each component alone, under a prefix of the test's own.
check_install() {
    local prefix=$work/prefix
    cmake --install "$build" --component vst3 --prefix "$prefix" >/dev/null
    cmake --install "$build" --component clap --prefix "$prefix" >/dev/null
    [ -f "$prefix/lib/vst3/$vst3_binary" ] || fail "the VST3 bundle is not in lib/vst3"
    [ -f "$prefix/lib/clap/kv-morvane2.clap" ] || fail "the CLAP file is not in lib/clap"
    (cd "$prefix" && find . -type f | sort) >"$work/installed"
    printf './lib/clap/kv-morvane2.clap\n./lib/vst3/%s\n' "$vst3_binary" | diff - "$work/installed" ||
        fail "the components install other files"
}

check_exports() {
    nm -D --defined-only "$build/$vst3_binary" | awk '{ print $NF }' | sort >"$work/exported"
    printf 'GetPluginFactory\nModuleEntry\nModuleExit\n' | diff - "$work/exported" || fail "the VST3 module exports more"
    nm -D --defined-only "$build/kv-morvane2.clap" | awk '{ print $NF }' >"$work/exported"
    echo clap_entry | diff - "$work/exported" || fail "the CLAP file exports more than clap_entry"
}

# Ardour lists VST3 plugins only once its scanner has written them into its
# cache (in the home folder, here the test's own).
check_vst3_scan() {
    HOME=$work LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$build/kv-morvane2.vst3" \
        >"$work/scan" 2>&1 || { cat "$work/scan" >&2; fail "ardour-vst3-scanner failed"; }
    grep -q 'Found Plugin: kv morvane2$' "$work/scan" || fail "the scanner did not find the stereo class"
    grep -q 'Found Plugin: kv morvane2 (mono)$' "$work/scan" || fail "the scanner did not find the mono class"
    local cache
    cache=$(find "$work/.cache" -name '*.v3i' | head -n 1)
    [ -n "$cache" ] || fail "the scanner wrote no cache"
    grep -q 'uid="BB60527B1E5A43B388955ACC6CDC6587"' "$cache" || fail "the stereo class ID is not in Ardour's cache"
    grep -q 'uid="BF948E9B5A364EAE9A1FD0F14DF75B1A"' "$cache" || fail "the mono class ID is not in Ardour's cache"
}

# Headless Ardour 7 with the plugin on a stereo track (tests/ardour_vst3.lua),
# a drum-like signal on the track from one second in (tests/ardour_region.py),
# the master bus exported. Each export starts where morvane-render says the
# plugin's output starts, its latency before the region: there Ardour cuts
# the plugin's calls at the region's first frame, as the render tool cuts
# them at its input's, and if Ardour lines the track up by the latency the
# plugin reports, the export is the plugin's stream as it comes out. So it
# must equal morvane-render --keep-latency on Ardour's call size bit for bit:
# the track's fader and panner and the master bus are at unity, which Ardour
# applies by copying and adding to silence, so nothing else rounds. An export
# lined up by the old latency after Delay 27 -> 128 or after Bypass would be
# hundreds of frames off.
# Ardour's own AVX-512 mixing writes past a buffer's end while it runs, which
# corrupts the heap at exit on CPUs that have it: ARDOUR_FPU_FLAGS=95 keeps it
# to flush-to-zero, SSE, AVX and FMA.
run_ardour() {
    HOME=$work VST3_PATH=$build ARDOUR_FPU_FLAGS=95 timeout 120 ardour7-lua "$(dirname "$0")/ardour_vst3.lua" "$@" \
        </dev/null >>"$work/ardour.log" 2>&1 || { cat "$work/ardour.log" >&2; fail "ardour7-lua failed ($1)"; }
}

check_ardour() {
    local frames=88200 position=44100
    check_vst3_scan >/dev/null
    "$test_wav" write "$work/in.wav" 2 44100 $frames
    run_ardour create "$work/session"
    python3 "$(dirname "$0")/ardour_region.py" "$work/session" morvane Shaped "$work/in.wav" $frames $position

    local block exports=() starts=()
    block=$(sed -n 's/^block //p' "$work/ardour.log")
    while read -r export settings; do
        local args=() latency
        for s in $settings; do args+=(--set "$s"); done
        "$render" "${args[@]}" --keep-latency --block "$block" "$work/in.wav" "$work/$export.wav" >"$work/$export.txt"
        latency=$(sed -n 's/^latency \([0-9]*\) frames.*/\1/p' "$work/$export.txt")
        exports+=("$export")
        starts+=($((position - latency)))
    done <<'EXPORTS'
shaped Attack=+36
delay128 Attack=+36 Delay=11.63ms
bypassed Attack=+36 Delay=11.63ms Bypass=1
bypass-off Attack=+36 Delay=11.63ms
EXPORTS
    # Attack 100 is audible on this signal: the exports are the plugin's work.
    ! "$test_wav" same "$work/in.wav" "$work/shaped.wav" >/dev/null 2>&1 || fail "Attack 100 leaves the signal as it is"

    run_ardour play "$work/session" "$work/exports" $frames "${starts[@]}"
    run_ardour reopen "$work/session"
    grep -E '^(parameter|block|preset|latency|reopened) ' "$work/ardour.log" >"$work/seen" || true
    {
        local i=0
        while read -r name min max default; do
            echo "parameter $i ${name//_/ } $min $max $default input"
            i=$((i + 1))
        done <<'TABLE'
Master_Gain 0 128 64
Bypass 0 1 0
Attack 0 128 64
Release 0 128 64
Fast_attack_smoothing 0 128 86
Fast_release_smoothing 0 128 120
Slow_attack_smoothing 0 128 83
Slow_release_smoothing 0 128 64
Attack_detector_decay 0 128 56
Release_detector_decay 0 128 99
Look-ahead_delay 0 128 27
Mix 0 100 100
Output_ceiling 0 1 0
Ceiling_level 0 240 230
Stereo_mode 0 2 0
Detector_high-pass 0 128 0
Detector_low-pass 0 128 128
Detector_listen 0 1 0
Delta_listen 0 1 0
TABLE
        printf '%s\n' 'parameter 19 Lift 0 24 0 output' 'parameter 20 Cut -48 0 0 output' "block $block" \
            'preset Softer attacks Master Gain 68 Attack 24' 'preset Neutral Master Gain 64 Attack 64' "block $block" \
            'latency 109' 'latency after Delay 128 513' 'latency bypassed 513' 'latency after Bypass off 513' \
            'reopened kv morvane2 Attack 100 Delay 128 latency 513'
    } | diff - "$work/seen" || { cat "$work/ardour.log" >&2; fail "Ardour sees another plugin"; }

    for export in "${exports[@]}"; do
        "$test_wav" same "$work/exports/$export/"*.wav "$work/$export.wav" ||
            fail "Ardour's export $export differs from morvane-render's at $block frames a call"
    done
}

# A session 0.9.0's VST3 plugin saved (tests/sessions/morvane-0.9.0.ardour:
# Master Gain 70, Attack 100, Release 30, TC1a 95 and Rr 110 in 0.9.0's
# numbers, its state a version 1 blob) opens with this build to the same
# sound: its export is morvane-render's at those settings, bit for bit.
check_released_session() {
    local frames=88200 position=44100 session=$work/released
    check_vst3_scan >/dev/null
    "$test_wav" write "$work/in.wav" 2 44100 $frames
    mkdir -p "$session/interchange/morvane/audiofiles"
    cp "$(dirname "$0")/sessions/morvane-0.9.0.ardour" "$session/morvane.ardour"
    python3 "$(dirname "$0")/ardour_region.py" "$session" morvane Shaped "$work/in.wav" $frames $position
    local settings=(--set MasterGain=+2.25dB --set Attack=+36 --set Release=-34 --set TC1a=168Hz --set Rr=85.8ms)
    local block latency
    # The latency does not depend on the call size; the export's does.
    "$render" "${settings[@]}" "$work/in.wav" "$work/latency.wav" >"$work/released.txt" 2>&1
    latency=$(sed -n 's/^latency \([0-9]*\) frames.*/\1/p' "$work/released.txt")
    run_ardour export "$session" "$work/exports" $frames $((position - latency))
    block=$(sed -n 's/^block //p' "$work/ardour.log")
    "$render" "${settings[@]}" --keep-latency --block "$block" "$work/in.wav" "$work/released.wav" \
        >"$work/released.txt" 2>&1
    grep -E '^released ' "$work/ardour.log" >"$work/seen" || true
    echo "released kv morvane2 Attack 100 latency $latency" | diff - "$work/seen" ||
        { cat "$work/ardour.log" >&2; fail "Ardour restores 0.9.0's session otherwise"; }
    "$test_wav" same "$work/exports/released/"*.wav "$work/released.wav" ||
        fail "0.9.0's session sounds otherwise than morvane-render at its settings"
}

# One line per plugin: CLAP|name|audio in:out|midi in:out|controls in:out|...
check_clap_scan() {
    echo "CLAP:$build/kv-morvane2.clap" |
        QT_QPA_PLATFORM=offscreen /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan >"$work/scan" 2>&1
    cut -d'|' -f1-5 "$work/scan" >"$work/seen"
    printf 'CLAP|kv morvane2|2:2|0:0|19:2\nCLAP|kv morvane2 (mono)|1:1|0:0|19:2\n' | diff - "$work/seen" ||
        { cat "$work/scan" >&2; fail "Qtractor's scanner lists other CLAP plugins"; }
}

case $check in
    install) check_install ;;
    exports) check_exports ;;
    vst3-scan) check_vst3_scan ;;
    clap-scan) check_clap_scan ;;
    ardour) check_ardour ;;
    ardour-released) check_released_session ;;
    *) fail "unknown check $check" ;;
esac
echo "ok: $check"
