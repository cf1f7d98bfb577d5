#!/usr/bin/env bash
# The LV2 bundle in hosts nobody here wrote: Debian's lilv tools and sord.
#
#   lv2_real_hosts.sh CHECK BUILD_DIR TEST_WAV RENDER PARAMETERS
#
# CHECK is one of: install, exports, validate, ports, apply-mono, apply-stereo.
# PARAMETERS prints the expected parameter table (expected_parameters.cpp).
# Every check installs the bundle into a folder of its own first (as
# `cmake --install --component lv2 --prefix /usr` does, below DESTDIR) and
# points the hosts at that copy, so the installed bundle is the one under test.
set -euo pipefail

check=$1 build=$2 test_wav=$3 render=$4 parameters=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

install_bundle() {
    local installed
    DESTDIR="$work/root" cmake --install "$build" --component lv2 --prefix /usr >/dev/null
    installed=$(dirname "$(find "$work/root" -name manifest.ttl -path '*/kv-morvane2.lv2/*')")
    [ -n "$installed" ] || fail "no bundle was installed"
    bundle=$installed
    # The hosts see the installed bundle and the LV2 schemas, nothing else.
    export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
}

check_install() {
    [ "$bundle" = "$work/root/usr/lib/lv2/kv-morvane2.lv2" ] || fail "bundle at $bundle, not in /usr/lib/lv2"
    for f in manifest.ttl kv-morvane2.ttl presets.ttl kv-morvane2.so; do
        [ -f "$bundle/$f" ] || fail "$f missing from the installed bundle"
    done
    lv2ls | grep '^urn:kv:' | sort >"$work/listed"
    printf 'urn:kv:morvane2\nurn:kv:morvane2:mono\n' | diff - "$work/listed" || fail "lv2ls does not list both plugins"
    # The factory presets, as lilv reads them from the bundle.
    for uri in urn:kv:morvane2 urn:kv:morvane2:mono; do
        lv2info "$uri" | sed -n '/^\tPresets:/,/^$/p' | sed 's/^[[:space:]]*//; s/^Presets:[[:space:]]*//; /^$/d' |
            sort >"$work/presets"
        printf 'Neutral\nParallel punch\nPunchier attacks\nSofter attacks\nTight room\nTighter tails\n' | diff - "$work/presets" ||
            fail "lv2info does not show the presets of $uri"
    done
}

check_exports() {
    nm -D --defined-only "$bundle/kv-morvane2.so" | awk '{ print $NF }' >"$work/exported"
    echo lv2_descriptor | diff - "$work/exported" || fail "the plugin exports more than lv2_descriptor"
}

check_validate() {
    local schemas
    mapfile -t schemas < <(dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\.ttl$')
    ((${#schemas[@]})) || fail "no LV2 schemas found (package lv2-dev)"
    sord_validate "${schemas[@]}" "$bundle/manifest.ttl" "$bundle/kv-morvane2.ttl" "$bundle/presets.ttl" >"$work/validate" 2>&1 ||
        { cat "$work/validate" >&2; fail "sord_validate rejects the description"; }
    cat "$work/validate"
}

# One line per port as lv2info shows it:
# index symbol "name" types min max default properties designation
ports_seen() {
    lv2info "$1" | awk '
        function flush() {
            if (index_ == "") return
            printf "%s %s \"%s\" %s %s %s %s %s %s\n", index_, v["Symbol"], v["Name"], v["Type"],
                   v["Minimum"], v["Maximum"], v["Default"], v["Properties"], v["Designation"]
            delete v
        }
        function short(uri) { sub(/.*#/, "", uri); return uri }
        # Values of one key, sorted: lilv promises no order for types or properties.
        function add(key, value,    n, parts, i, out) {
            if (!(key in v)) { v[key] = value; return }
            n = split(v[key], parts, ",")
            out = ""
            for (i = 1; i <= n; ++i) {
                if (value != "" && value < parts[i]) { out = out (out == "" ? "" : ",") value; value = "" }
                out = out (out == "" ? "" : ",") parts[i]
            }
            v[key] = value == "" ? out : out "," value
        }
        /^\tPort [0-9]+:/ { flush(); index_ = $2; sub(/:/, "", index_); key = ""; next }
        index_ == "" { next }
        /^\t\t[A-Za-z]+:/ {
            key = $1; sub(/:/, "", key); $1 = ""; sub(/^ +/, "")
            add(key, key ~ /Type|Properties|Designation/ ? short($0) : $0); next
        }
        /^\t\t +[^ ]/ && key != "" { $0 = $1; add(key, short($0)); next }
        END { flush() }'
}

# The parameters hosts must find (symbol, title, range, default, the port's
# property), as ports. The outputs follow the controls.
expected_ports() {
    local i=$1
    while IFS=$'\t' read -r symbol name min max default kind; do
        printf '%d %s "%s" ControlPort,InputPort %s.000000 %s.000000 %s.000000 %s \n' \
            "$i" "$symbol" "$name" "$min" "$max" "$default" "$kind"
        i=$((i + 1))
    done < <("$parameters")
    printf '%d latency "Latency" ControlPort,OutputPort 0.000000 2048.000000  integer,reportsLatency latency\n' "$i"
    printf '%d lift "Lift" ControlPort,OutputPort 0.000000 24.000000  connectionOptional,hasStrictBounds \n' $((i + 1))
    printf '%d cut "Cut" ControlPort,OutputPort -48.000000 0.000000  connectionOptional,hasStrictBounds \n' $((i + 2))
}

# "index unit" for every port with a unit, from the description lv2info
# writes of what lilv read: a unit of the units extension by its name, one
# of the plugin's own by its symbol.
units_seen() {
    lv2info -p "$work/described.ttl" "$1" >/dev/null
    sordi -o ntriples "$work/described.ttl" | awk '
        $2 == "<http://lv2plug.in/ns/lv2core#index>" { split($3, v, "\""); at[$1] = v[2] }
        $2 == "<http://lv2plug.in/ns/extensions/units#symbol>" { split($3, v, "\""); symbol[$1] = v[2] }
        $2 == "<http://lv2plug.in/ns/extensions/units#unit>" { u = $3; sub(/.*#/, "", u); sub(/>$/, "", u); unit[$1] = u }
        END { for (node in unit) print at[node], (unit[node] in symbol) ? symbol[unit[node]] : unit[node] }' | sort -n
    rm "$work/described.ttl"
}

check_ports() {
    {
        printf '0 in_l "In L" AudioPort,InputPort     \n1 in_r "In R" AudioPort,InputPort     \n'
        printf '2 out_l "Out L" AudioPort,OutputPort     \n3 out_r "Out R" AudioPort,OutputPort     \n'
        expected_ports 4
    } >"$work/stereo.expected"
    {
        printf '0 in "In" AudioPort,InputPort     \n1 out "Out" AudioPort,OutputPort     \n'
        expected_ports 2
    } >"$work/mono.expected"
    ports_seen urn:kv:morvane2 | diff "$work/stereo.expected" - || fail "lv2info shows other stereo ports"
    ports_seen urn:kv:morvane2:mono | diff "$work/mono.expected" - || fail "lv2info shows other mono ports"
    lv2info urn:kv:morvane2 >"$work/stereo.info"
    lv2info urn:kv:morvane2:mono >"$work/mono.info"
    local controls stereo_latency mono_latency
    controls=$("$parameters" | wc -l)
    stereo_latency=$((4 + controls)) mono_latency=$((2 + controls))
    grep -q "Has latency: *yes, reported by port $stereo_latency\$" "$work/stereo.info" || fail "stereo latency port not seen"
    grep -q "Has latency: *yes, reported by port $mono_latency\$" "$work/mono.info" || fail "mono latency port not seen"
    # The controls' numbers are steps (0.9.0's for the machine's), but for the switches, toggles.
    units() {
        local i=$1 property
        while IFS=$'\t' read -r _ _ _ _ _ property; do
            [[ $property == toggled ]] || echo "$i step"
            i=$((i + 1))
        done < <("$parameters")
        printf '%d frame\n%d db\n%d db\n' "$2" $(($2 + 1)) $(($2 + 2))
    }
    units 4 "$stereo_latency" | diff - <(units_seen urn:kv:morvane2) || fail "lv2info shows other stereo units"
    units 2 "$mono_latency" | diff - <(units_seen urn:kv:morvane2:mono) || fail "lv2info shows other mono units"
}

# lv2apply runs the plugin one frame per call; morvane-render is given the
# same call size, so both cut the audio into the machine's blocks alike, and
# keeps the latency, as lv2apply does.
readonly LV2APPLY_FRAMES_PER_CALL=1

check_apply() {
    local uri=$1 channels=$2 rate=$3
    shift 3
    local settings=("$@") lv2_args=() render_args=()
    # NAME=PORT/SPELLED: the port's number, as 0.9.0 saved it (the machine's
    # ports), and the same setting as the render tool takes it.
    for s in "${settings[@]}"; do
        local name=${s%%=*} value=${s#*=}
        lv2_args+=(-c "$name" "${value%%/*}")
        render_args+=(--set "$name=${value#*/}")
    done
    "$test_wav" write "$work/in.wav" "$channels" "$rate" $((rate * 3))
    lv2apply -i "$work/in.wav" -o "$work/lv2apply.wav" "${lv2_args[@]}" "$uri"
    "$render" "${render_args[@]}" --keep-latency --block "$LV2APPLY_FRAMES_PER_CALL" "$work/in.wav" "$work/render.wav" >/dev/null
    "$test_wav" same "$work/lv2apply.wav" "$work/render.wav" || fail "lv2apply and morvane-render differ"
    # The settings reached the plugin: at the defaults the output is another.
    "$render" --keep-latency --block "$LV2APPLY_FRAMES_PER_CALL" "$work/in.wav" "$work/defaults.wav" >/dev/null
    if "$test_wav" same "$work/lv2apply.wav" "$work/defaults.wav" >/dev/null 2>&1; then
        fail "the output does not depend on the settings"
    fi
}

install_bundle
case $check in
    install) check_install ;;
    exports) check_exports ;;
    validate) check_validate ;;
    ports) check_ports ;;
    apply-mono) check_apply urn:kv:morvane2:mono 1 44100 MasterGain=70/+2.25dB Attack=110/+46 Release=30/-34 \
        TC1a=95/168Hz TC2r=50/0.604Hz Ra=40/1.96ms Delay=40/3.65ms Mix=60/60% Ceiling=1/on CeilingLevel=200/-4dB \
        DetectorHP=57/150Hz ;;
    apply-stereo) check_apply urn:kv:morvane2 2 48000 MasterGain=60/-1.5dB Attack=20/-44 Release=100/+36 \
        TC1r=100/221Hz TC2a=90/2.55Hz Rr=110/85.8ms Delay=12/1.11ms Mix=80/80% StereoMode=2/mid/side \
        DetectorLP=72/4000Hz ;;
    *) fail "unknown check $check" ;;
esac
echo "ok: $check"
