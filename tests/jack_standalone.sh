#!/usr/bin/env bash
# The JACK standalone under a JACK server of the test's own (the dummy
# driver, no sound card): its ports are registered, and the latency JACK
# reports on its paths is the machine's, added to what comes in; a second
# one says which name it got, or refuses a name given that is taken; it
# ends when the server does; without a display its editor is refused.
#
#   jack_standalone.sh STANDALONE
set -euo pipefail

standalone=$1
work=$(mktemp -d)
export JACK_DEFAULT_SERVER=morvane-test-$$
server='' client='' second=''
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
    [ -n "$second" ] && kill "$second" 2>/dev/null && wait "$second" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$work/client.log" ] && cat "$work/client.log" >&2; exit 1; }

# Whether the command "$@" succeeds within 30 s, tried every 0.1 s: a busy
# machine may take its time, and a ready one answers at once.
eventually() {
    for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
    return 1
}

startServer() {
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/server.log" 2>&1 &
    server=$!
    eventually jack_lsp >/dev/null 2>&1 || { cat "$work/server.log" >&2; fail "the JACK server did not start"; }
}

# Waits for the ports of client $1 to be there.
hasPorts() { jack_lsp "$1:" 2>/dev/null | grep -q out; }
portsUp() { eventually hasPorts "$1" || fail "$1: no ports"; }

# Waits for the text $2 in the log $1 (the client may print it after its
# ports are up).
says() { eventually grep -qF "$2" "$1" || fail "no line \"$2\" in $(cat "$1")"; }

# Waits up to 30 s for process $1 to end, with the status $2; $3 says what
# was done.
ended() { ! kill -0 "$1" 2>/dev/null; }
endsWith() {
    local pid=$1 expected=$2 status=0
    eventually ended "$pid" || fail "$3: it runs on"
    wait "$pid" || status=$?
    [ "$status" = "$expected" ] || fail "$3: exit status $status, not $expected"
}

startServer

# "port: playback min max capture min max" for each of the client's ports.
latencies() {
    jack_lsp -l kv-morvane2: | awk '
        /^kv-morvane2:/ { port = $1 }
        /playback latency/ { p = $6 " " $7 }
        /capture latency/ { print port, p, $6, $7 }'
}

outputLatencyIs() { jack_lsp -l "$1" | grep -q "capture latency = \[ $2 $2 \]"; }

# Runs the standalone with the given options and compares its ports and
# latencies with `expected`: the machine at 48 kHz, Delay 27, is 118 frames late.
check() {
    local mode=$1 expected=$2
    shift 2
    "$standalone" "$@" >"$work/client.log" 2>&1 &
    client=$!
    portsUp kv-morvane2
    latencies >"$work/seen"
    diff "$expected" "$work/seen" || fail "$mode: other ports or latencies"
    says "$work/client.log" "latency 118 frames"
    # Connected to the server's capture (256 frames late), its output is the
    # machine's latency later still.
    jack_connect system:capture_1 "kv-morvane2:$(head -n 1 "$expected" | cut -d' ' -f1 | cut -d: -f2)"
    eventually outputLatencyIs "$(sed -n 's/^\([^ ]*out[^ ]*\) .*/\1/p' "$expected" | head -n 1)" 374 ||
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

# A second client under the default name is numbered by JACK, and says so;
# under a name given, it is refused rather than numbered.
"$standalone" >"$work/client.log" 2>&1 &
client=$!
portsUp kv-morvane2
"$standalone" --mono >"$work/second.log" 2>&1 &
second=$!
portsUp kv-morvane2-01
says "$work/second.log" "kv-morvane2-jack: kv-morvane2 is taken; this client is kv-morvane2-01"
kill "$second"
endsWith "$second" 0 "the second client, interrupted"
"$standalone" --name kv-morvane2 >"$work/second.log" 2>&1 &
second=$!
endsWith "$second" 1 "a name given that is taken"
second=''
grep -qx "kv-morvane2-jack: another JACK client is named kv-morvane2" "$work/second.log" ||
    fail "a name given that is taken: $(cat "$work/second.log")"

# Whether stopped politely or killed, the server going ends the client.
# The server is started again at once: one killed leaves its entry in
# JACK's registry of servers, shared by the machine, until a server of its
# name starts.
for signal in TERM KILL; do
    kill -"$signal" "$server"
    wait "$server" 2>/dev/null || true
    startServer
    endsWith "$client" 1 "the server killed ($signal)"
    client=''
    grep -qx "kv-morvane2-jack: the JACK server went away" "$work/client.log" || fail "$signal: no word of the server"
    "$standalone" >"$work/client.log" 2>&1 &
    client=$!
    portsUp kv-morvane2
done

# No display: the editor is refused before the client looks for a server.
# $1 is the refusal's end, the rest what env does to DISPLAY.
refusedWithoutDisplay() {
    local expected="kv-morvane2-jack: the editor needs a display, and $1" status=0
    shift
    env "$@" JACK_DEFAULT_SERVER=nowhere-$$ "$standalone" --editor >"$work/client.log" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "--editor, $*: exit status $status"
    [ "$(cat "$work/client.log")" = "$expected" ] || fail "--editor, $*: another message"
}
if "$standalone" --help | grep -q -- '--editor'; then
    refusedWithoutDisplay "DISPLAY is not set" -u DISPLAY
    refusedWithoutDisplay ":none cannot be opened" DISPLAY=:none
fi
echo "ok: jack standalone"
