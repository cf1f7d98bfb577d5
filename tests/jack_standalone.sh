#!/usr/bin/env bash
# The JACK standalone under a JACK server of the test's own (the dummy
# driver, no sound card): its ports are registered, and the latency JACK
# reports on its paths is the machine's, added to what comes in.
#
#   jack_standalone.sh STANDALONE
set -euo pipefail

standalone=$1
work=$(mktemp -d)
export JACK_DEFAULT_SERVER=morvane-test-$$
server='' client=''
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$work/client.log" ] && cat "$work/client.log" >&2; exit 1; }

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { cat "$work/server.log" >&2; fail "the JACK server did not start"; }

# "port: playback min max capture min max" for each of the client's ports.
latencies() {
    jack_lsp -l kv-morvane2: | awk '
        /^kv-morvane2:/ { port = $1 }
        /playback latency/ { p = $6 " " $7 }
        /capture latency/ { print port, p, $6, $7 }'
}

# Runs the standalone with the given options and compares its ports and
# latencies with `expected`: the machine at 48 kHz, Delay 27, is 118 frames late.
check() {
    local mode=$1 expected=$2
    shift 2
    "$standalone" "$@" >"$work/client.log" 2>&1 &
    client=$!
    for _ in $(seq 50); do jack_lsp kv-morvane2: 2>/dev/null | grep -q out && break; sleep 0.1; done
    latencies >"$work/seen"
    diff "$expected" "$work/seen" || fail "$mode: other ports or latencies"
    grep -q "latency 118 frames" "$work/client.log" || fail "$mode: the client reports another latency"
    # Connected to the server's capture (256 frames late), its output is the
    # machine's latency later still.
    jack_connect system:capture_1 "kv-morvane2:$(head -n 1 "$expected" | cut -d' ' -f1 | cut -d: -f2)"
    sleep 0.3
    jack_lsp -l "$(sed -n 's/^\([^ ]*out[^ ]*\) .*/\1/p' "$expected" | head -n 1)" | grep -q 'capture latency = \[ 374 374 \]' ||
        fail "$mode: the output's capture latency is not 256 + 118 frames"
    kill "$client"
    wait "$client" 2>/dev/null || true
    client=''
}

printf '%s\n' 'kv-morvane2:in_l 118 118 0 0' 'kv-morvane2:out_l 0 0 118 118' \
    'kv-morvane2:in_r 118 118 0 0' 'kv-morvane2:out_r 0 0 118 118' >"$work/stereo"
printf '%s\n' 'kv-morvane2:in 118 118 0 0' 'kv-morvane2:out 0 0 118 118' >"$work/mono"
check stereo "$work/stereo"
check mono "$work/mono" --mono --preset "Tighter tails"
echo "ok: jack standalone"
