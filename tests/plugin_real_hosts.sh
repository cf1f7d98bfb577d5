#!/usr/bin/env bash
# The VST3 and CLAP plugins in hosts nobody here wrote: Ardour 7's VST3
# scanner, Qtractor's plugin scanner (Debian's one CLAP host), and the
# install each format's component makes.
#
#   plugin_real_hosts.sh CHECK BUILD_DIR
#
# CHECK is one of: install, exports, vst3-scan, clap-scan.
set -euo pipefail

check=$1 build=$2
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

# One line per plugin: CLAP|name|audio in:out|midi in:out|controls in:out|...
check_clap_scan() {
    echo "CLAP:$build/kv-morvane2.clap" |
        QT_QPA_PLATFORM=offscreen /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan >"$work/scan" 2>&1
    cut -d'|' -f1-5 "$work/scan" >"$work/seen"
    printf 'CLAP|kv morvane2|2:2|0:0|11:2\nCLAP|kv morvane2 (mono)|1:1|0:0|11:2\n' | diff - "$work/seen" ||
        { cat "$work/scan" >&2; fail "Qtractor's scanner lists other CLAP plugins"; }
}

case $check in
    install) check_install ;;
    exports) check_exports ;;
    vst3-scan) check_vst3_scan ;;
    clap-scan) check_clap_scan ;;
    *) fail "unknown check $check" ;;
esac
echo "ok: $check"
