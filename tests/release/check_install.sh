#!/usr/bin/env bash
# What `cmake --install` puts where, from the native build.
#
#   check_install.sh CHECK SOURCE_DIR BUILD_DIR
#
# CHECK is one of:
#   system      DESTDIR with the default prefix: every file in its standard
#               folder under the prefix, nothing outside it
#   user        --prefix ~: every file in the user's own folders, nothing
#               outside the home
#   manual      the installed manual pages (the render tool's, the JACK
#               standalone's) read without a warning in man and name every
#               long option --help names, and --help every one they name
#   completion  the installed bash completion completes options, parameter
#               names, the words of their values and containers from the tool
#   unbuilt     a build folder that has built nothing installs nothing and
#               says which build it needs
set -euo pipefail

check=$1 source_dir=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each installed file under each layout's folder for it: system (relative to
# the prefix), then user (relative to the home). The VST3 bundle and the CLAP
# file are expected where the build makes them (build/native/kv-morvane2.vst3,
# build/native/kv-morvane2.clap); a bundle may hold more than its binary.
installed_files() {
    local layout=$1
    {
        cat <<'TABLE'
bin .local/bin morvane-render
share/man/man1 .local/share/man/man1 morvane-render.1.gz
share/bash-completion/completions .local/share/bash-completion/completions morvane-render
lib/lv2 .lv2 kv-morvane2.lv2/manifest.ttl
lib/lv2 .lv2 kv-morvane2.lv2/kv-morvane2.ttl
lib/lv2 .lv2 kv-morvane2.lv2/presets.ttl
lib/lv2 .lv2 kv-morvane2.lv2/kv-morvane2.so
TABLE
        [ ! -d "$build/kv-morvane2.vst3" ] || echo "lib/vst3 .vst3 kv-morvane2.vst3/Contents/x86_64-linux/kv-morvane2.so"
        [ ! -e "$build/kv-morvane2.clap" ] || echo "lib/clap .clap kv-morvane2.clap"
        [ ! -x "$build/kv-morvane2-jack" ] || echo "share/man/man1 .local/share/man/man1 kv-morvane2-jack.1.gz"
    } | while read -r system user file; do
        if [ "$layout" = system ]; then echo "$system/$file"; else echo "$user/$file"; fi
    done
}

# Every expected file under ROOT/BASE, and nothing anywhere under ROOT but
# those, the rest of the VST3 bundle, and the plugin formats' standalone
# program beside the render tool.
check_tree() {
    local root=$1 base=$2 layout=$3
    installed_files "$layout" | while read -r f; do
        [ -f "$root$base/$f" ] || fail "$layout install: $base/$f missing"
    done
    find "$root" -type f | sed "s|^$root$base/||" | sort >"$work/found"
    installed_files "$layout" | sort | comm -13 - "$work/found" |
        grep -vE '^(lib/vst3|\.vst3)/kv-morvane2\.vst3/|^(bin|\.local/bin)/[^/]+$' >"$work/extra" || true
    [ ! -s "$work/extra" ] || fail "$layout install: files outside the expected folders: $(head -n 3 "$work/extra")"
}

check_system() {
    DESTDIR="$work/root" cmake --install "$build" >/dev/null
    check_tree "$work/root" /usr/local system
}

check_user() {
    HOME=/home/someone DESTDIR="$work/root" cmake --install "$build" --prefix /home/someone >/dev/null
    check_tree "$work/root" /home/someone user
    # The same home named with a trailing slash is the same home.
    HOME=/home/someone DESTDIR="$work/again" cmake --install "$build" --prefix /home/someone/ >/dev/null
    check_tree "$work/again" /home/someone user
}

# The installed manual page of PROGRAM (of COMPONENT) reads without a
# warning, carries the program's release, and names the long options its
# --help names, no more.
check_manual_page() {
    local program=$1 component=$2 options_help options_page
    DESTDIR="$work/root" cmake --install "$build" --component "$component" >/dev/null
    local page=$work/root/usr/local/share/man/man1/$program.1.gz bin=$work/root/usr/local/bin/$program
    MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page" 2>"$work/warnings" || fail "$program: man -l fails"
    [ ! -s "$work/warnings" ] || fail "$program: man warns: $(head -n 3 "$work/warnings")"
    grep -q "kv morvane2 $("$bin" --version | awk '{ print $NF }')" "$work/page" ||
        fail "$program: the manual page does not carry the program's version"
    options_help=$("$bin" --help | grep -oE '(^|[ ,])--[a-z][a-z-]*' | tr -d ' ,' | sort -u)
    options_page=$(sed -n '/^OPTIONS/,/^[A-Z]/p' "$work/page" | grep -oE '^ {7}--[a-z][a-z-]*|, --[a-z][a-z-]*' |
                   tr -d ' ,' | sort -u)
    diff <(echo "$options_help") <(echo "$options_page") >&2 ||
        fail "$program: the manual page's options (right) are not those of --help (left)"
}

check_manual() {
    check_manual_page morvane-render render
    [ ! -x "$build/kv-morvane2-jack" ] || check_manual_page kv-morvane2-jack jack
}

check_completion() {
    DESTDIR="$work/root" cmake --install "$build" --component render >/dev/null
    local bin=$work/root/usr/local/bin
    PATH="$bin:$PATH" bash -c '
        source "$1"
        complete_line() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
                          _morvane_render 2>/dev/null; printf "%s\n" "${COMPREPLY[@]}"; }
        [ "$(complete_line morvane-render --vers)" = --version ] || { echo "no option --version"; exit 1; }
        [ "$(complete_line morvane-render --set Rel)" = Release= ] || { echo "no parameter Release"; exit 1; }
        [ "$(complete_line morvane-render --type fl)" = flac ] || { echo "no container flac"; exit 1; }
        [ "$(complete_line morvane-render --preset tighte)" = tighter-tails ] || { echo "no preset tighter-tails"; exit 1; }
        # Names in any case; a file name with a newline is one candidate; after -- only files.
        [ "$(complete_line morvane-render --set at)" = Attack= ] || { echo "no parameter Attack for at"; exit 1; }
        # The words a value takes, after the "=" bash splits off, alone or followed.
        [ "$(complete_line morvane-render --set stereomode =)" = "$(printf "linked\nunlinked\nmid/side")" ] ||
            { echo "no stereo modes"; exit 1; }
        [ "$(complete_line morvane-render --set StereoMode = M)" = mid/side ] || { echo "no mid/side for M"; exit 1; }
        [ "$(complete_line morvane-render --set DetectorLP = "")" = off ] || { echo "no off for DetectorLP"; exit 1; }
        [ -z "$(complete_line morvane-render --set Mix = "")" ] || { echo "words for Mix"; exit 1; }
        cd "$(mktemp -d)" && touch "two
lines.wav" -- --odd.wav
        complete_line morvane-render tw >/dev/null
        [ "${#COMPREPLY[@]}" = 1 ] && [ "${COMPREPLY[0]}" = "two
lines.wav" ] || { echo "a name with a newline split"; exit 1; }
        [ "$(complete_line morvane-render -- --od)" = --odd.wav ] || { echo "no file after --"; exit 1; }
    ' completion "$work/root/usr/local/share/bash-completion/completions/morvane-render" || fail "completion"
}

check_unbuilt() {
    cmake -S "$source_dir" -B "$work/build" -DMORVANE_TESTS=OFF -DMORVANE_BENCHMARKS=OFF >/dev/null
    if DESTDIR="$work/root" cmake --install "$work/build" >"$work/log" 2>&1; then
        fail "an unbuilt tree installs"
    fi
    grep -q "is not built: run .cmake --build" "$work/log" || fail "no word on the build it needs: $(cat "$work/log")"
    [ -z "$(find "$work/root" -type f 2>/dev/null)" ] || fail "an unbuilt tree installs some files"
}

case $check in
    system | user | manual | completion | unbuilt) "check_$check" ;;
    *) fail "unknown check $check" ;;
esac
echo "ok: $check"
