#!/usr/bin/env bash
# The three files scripts/package makes, each used as a user would.
#
#   check_packages.sh CHECK DIST_DIR
#
# CHECK is one of:
#   deb        lintian finds no error nor warning (such as maintainer
#              scripts calling ldconfig); its dependencies resolve on this
#              system; installed by dpkg into a throw-away root, the tool
#              runs and tells its version, lv2ls lists both plugins from it,
#              man reads its pages, every form (the render tool, LV2, VST3,
#              CLAP, the JACK program) is there where the build makes it and
#              named in the description; removed, it leaves nothing behind
#   zip        both host libraries, each width's plug-ins, README and
#              licence, laid out by width
#   installer  under Wine, 64-bit and 32-bit Windows: a silent install puts
#              every file where it belongs, the README and licence beside
#              the library, and lists the uninstaller among the programs;
#              the uninstaller removes them all, its copy in the temporary
#              folder gone after a restart: on 64-bit Windows for a 64-bit
#              and (/HOST=32) a 32-bit host, then both and a second 64-bit
#              one side by side, each with its own entry, and on 32-bit
#              Windows.
# Every check also holds each file's name, and what it says of its version,
# to the release the native build was made from (the CMake project's VERSION).
set -euo pipefail

check=$1 dist=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# version, license_notice
. "$source_dir/build/native/release-facts.sh"

release_file() {
    [ -f "$dist/$1" ] || fail "dist/ has no $1"
    echo "$dist/$1"
}

check_deb() {
    local deb root
    deb=$(release_file "kv-morvane2_${version}_amd64.deb")
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
    lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian finds errors or warnings"; }
    dpkg-deb -f "$deb" Depends | grep -q 'libsndfile1' || fail "no dependency on libsndfile1"
    dpkg-deb -f "$deb" Recommends | grep -q 'gnuplot' || fail "gnuplot is not recommended"
    apt-get install --simulate --no-install-recommends "$deb" >"$work/simulate" 2>&1 || { cat "$work/simulate" >&2; fail "apt cannot resolve it"; }
    if grep '^Inst ' "$work/simulate" | grep -v '^Inst kv-morvane2 '; then fail "its dependencies are not met here"; fi

    # A throw-away root with an empty dpkg database: the dependencies are met
    # by this system's libraries, which the database there does not list.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status"
    local dpkg=(dpkg --root="$root" --force-depends --force-script-chrootless)
    [ "$(id -u)" = 0 ] || dpkg=(fakeroot "${dpkg[@]}")
    "${dpkg[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
    [ "$("$root/usr/bin/morvane-render" --version)" = "morvane-render (kv morvane2) $version" ] || fail "morvane-render --version"
    LV2_PATH=$root/usr/lib/lv2 lv2ls | grep '^urn:kv:' | sort >"$work/listed"
    printf 'urn:kv:morvane2\nurn:kv:morvane2:mono\n' | diff - "$work/listed" || fail "lv2ls does not list both plugins"
    for page in morvane-render kv-morvane2-jack; do
        MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" | grep -q "kv morvane2 $version" || fail "man cannot read $page(1)"
    done
    [ -f "$root/usr/share/doc/kv-morvane2/copyright" ] || fail "no copyright file"
    # Each form is where the build makes it, and the description names it.
    dpkg-deb -f "$deb" Description >"$work/description"
    local file form
    while IFS='|' read -r file form; do
        [ -f "$root/$file" ] || fail "no $form: no /$file"
        grep -qw -- "$form" "$work/description" || fail "the description does not name $form"
    done <<'FORMS'
usr/bin/morvane-render|morvane-render
usr/lib/lv2/kv-morvane2.lv2/kv-morvane2.so|LV2
usr/lib/vst3/kv-morvane2.vst3/Contents/x86_64-linux/kv-morvane2.so|VST3
usr/lib/clap/kv-morvane2.clap|CLAP
usr/bin/kv-morvane2-jack|JACK
FORMS
    [ -x "$root/usr/bin/kv-morvane2-jack" ] || fail "the JACK program cannot be run"
    "${dpkg[@]}" --purge kv-morvane2 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
    find "$root" -mindepth 1 ! -path "$root/var" ! -path "$root/var/lib" ! -path "$root/var/lib/dpkg*" >"$work/left"
    [ ! -s "$work/left" ] || fail "dpkg --purge leaves: $(head -n 5 "$work/left")"
}

check_zip() {
    local zip top
    zip=$(release_file "kv-morvane2-$version-windows.zip")
    top=$(basename "$zip" .zip)
    (cd "$work" && cmake -E tar xf "$zip")
    for f in README.md LICENSE CHANGELOG.md "32-bit/kv morvane2.dll" "64-bit/kv morvane2.dll"; do
        [ -f "$work/$top/$f" ] || fail "the zip has no $top/$f"
    done
    cmp "$work/$top/32-bit/kv morvane2.dll" "$source_dir/build/win32/kv morvane2.dll" || fail "32-bit library differs"
    cmp "$work/$top/64-bit/kv morvane2.dll" "$source_dir/build/win64/kv morvane2.dll" || fail "64-bit library differs"
    file "$work/$top/32-bit/kv morvane2.dll" | grep -q 'PE32 .*Intel 80386' || fail "32-bit/ holds no 32-bit library"
    file "$work/$top/64-bit/kv morvane2.dll" | grep -q 'PE32+ .*x86-64' || fail "64-bit/ holds no 64-bit library"
    # Each plug-in is in the zip, of its width.
    while IFS='|' read -r width kind path; do
        [[ $width == \#* || -z $width || $kind == library ]] && continue
        diff -r "$source_dir/$path" "$work/$top/$width/$(basename "$path")" >/dev/null ||
            fail "the zip's $width $kind differs from $path"
    done <"$source_dir/packaging/windows/files"
    find "$work/$top" -mindepth 1 -maxdepth 1 | sed "s|^$work/$top/||" | sort | tr '\n' ' ' >"$work/top"
    [ "$(cat "$work/top")" = "32-bit 64-bit CHANGELOG.md LICENSE README.md " ] || fail "the zip's top holds: $(cat "$work/top")"
}

# wine_in PREFIX PROGRAM ARGS...: a program in a prefix of its own, waiting
# for every process it starts (the uninstaller runs from a copy of itself).
wine_in() {
    local prefix=$1 status=0
    shift
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout -k 10 120 wine "$@" || status=$?
    WINEPREFIX=$prefix timeout -k 10 60 wineserver -w
    return $status
}

new_prefix() {
    local prefix=$1 arch=$2 loader=wine
    [ "$arch" = win32 ] || loader=/usr/lib/wine/wine64
    WINEARCH=$arch WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        timeout -k 10 600 "$loader" wineboot --init >/dev/null 2>&1 || fail "no Wine prefix $arch"
    WINEPREFIX=$prefix timeout -k 10 60 wineserver -w
}

uninstall_list='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
declare -A entry_of  # each install folder's uninstall entry

# registry PREFIX WINDOWS_WIDTH ARGS...: reg.exe in Windows' own registry
# view, where the list of programs is read.
registry() {
    local prefix=$1 windows=$2
    shift 2
    local view=()
    [ "$windows" = 32-bit ] || view=(/reg:64)
    wine_in "$prefix" reg "$@" "${view[@]}"
}

# find_entry PREFIX WINDOWS_WIDTH FOLDER: the key of the uninstall entry
# naming C:\FOLDER, of the few an install makes (kv-morvane2-N), or nothing.
find_entry() {
    local n location
    for n in 1 2 3 4 5; do
        location=$(registry "$1" "$2" query "$uninstall_list\\kv-morvane2-$n" /v InstallLocation 2>/dev/null |
            tr -d '\r' | sed -n 's/^ *InstallLocation *REG_SZ *//p')
        if [ "$location" = "C:\\$3" ]; then
            echo "$uninstall_list\\kv-morvane2-$n"
            return
        fi
    done
}

# install_into PREFIX WINDOWS_WIDTH SETUP STAGE HOST_WIDTH FOLDER [SWITCH...]:
# a silent install into C:\FOLDER; adds what it puts there, and the plug-ins,
# to the array "installed", and its entry to entry_of.
install_into() {
    local prefix=$1 windows=$2 setup=$3 stage=$4 host=$5 dir=$6
    shift 6
    local c=$prefix/drive_c common="$prefix/drive_c/Program Files/Common Files"
    local folder="$c/${dir//\\//}" key
    # /D= comes last and unquoted, as the installer reads it: split at its
    # spaces, Wine joins it back with no quotes.
    # shellcheck disable=SC2086
    wine_in "$prefix" "$setup" /S "$@" /D=C:\\$dir || fail "$windows Windows: the silent install fails"

    installed+=("$folder/kv morvane2.dll" "$folder/Uninstall kv morvane2.exe" "$folder/kv morvane2 README.txt"
        "$folder/kv morvane2 LICENSE.txt")
    cmp "$stage/$host/kv morvane2.dll" "$folder/kv morvane2.dll" || fail "$windows Windows: not the $host host library in C:\\$dir"
    cmp "$stage/README.md" "$folder/kv morvane2 README.txt" || fail "$windows Windows: no README in C:\\$dir"
    cmp "$stage/LICENSE" "$folder/kv morvane2 LICENSE.txt" || fail "$windows Windows: no licence in C:\\$dir"
    diff -r "$stage/$windows/kv morvane2.vst3" "$common/VST3/kv morvane2.vst3" ||
        fail "$windows Windows: Common Files\\VST3 has not the $windows bundle"
    while read -r f; do installed+=("$common/VST3/kv morvane2.vst3/$f"); done \
        < <(cd "$stage/$windows/kv morvane2.vst3" && find . -type f | sed 's|^\./||')
    cmp "$stage/$windows/kv morvane2.clap" "$common/CLAP/kv morvane2.clap" ||
        fail "$windows Windows: Common Files\\CLAP has not the $windows file"
    installed+=("$common/CLAP/kv morvane2.clap")
    key=$(find_entry "$prefix" "$windows" "$dir")
    [ -n "$key" ] || fail "$windows Windows: no uninstall entry for the $host host in C:\\$dir"
    local other
    for other in "${entry_of[@]}"; do
        [ "$other" != "$key" ] || fail "$windows Windows: the install in C:\\$dir takes another install's entry"
    done
    entry_of[$dir]=$key
    registry "$prefix" "$windows" query "$key" >"$work/key" 2>&1 || fail "$windows Windows: no uninstall entry $key"
    grep -qF "kv morvane2 ($host host, C:\\$dir)" "$work/key" && grep -q "DisplayVersion.*$version" "$work/key" &&
        grep UninstallString "$work/key" | grep -qF "\"C:\\$dir\\Uninstall kv morvane2.exe\"" ||
        fail "$windows Windows: uninstall entry: $(cat "$work/key")"
}

# installed_only PREFIX WINDOWS_WIDTH: the files installed since "before"
# are those in "installed", but what Wine itself writes (its registry, its
# logs).
installed_only() {
    local c=$1/drive_c
    find "$c" -type f | sort | comm -13 "$work/before" - | grep -v '^'"$c"'/\(windows\|users\)/' >"$work/new" || true
    printf '%s\n' "${installed[@]}" | sed '/^$/d' | sort -u | diff - "$work/new" >&2 || fail "$2 Windows: other files installed than expected"
}

# remove_from PREFIX WINDOWS_WIDTH HOST_WIDTH FOLDER: the uninstaller in
# C:\FOLDER, silently; then no file of its install but those another
# install needs ("installed" after it), nor its entry, stays, and after
# Windows' next start nothing of it stays in the temporary folder (it runs
# from a copy there, which can only be deleted once it has ended: it asks
# Windows to, at the next start).
remove_from() {
    local prefix=$1 windows=$2 host=$3 dir=$4
    local c=$prefix/drive_c folder="$prefix/drive_c/${dir//\\//}"
    wine_in "$prefix" "$folder/Uninstall kv morvane2.exe" /S || fail "$windows Windows: the uninstaller fails"
    find "$c" -type f | sort | comm -13 "$work/before" - | grep -v '^'"$c"'/\(windows\|users\)/' >"$work/left" || true
    printf '%s\n' "${installed[@]}" | sed '/^$/d' | sort -u | diff - "$work/left" >&2 ||
        fail "$windows Windows: the $host host's uninstaller leaves or removes other files than expected"
    [ -n "$(printf '%s\n' "${installed[@]}" | grep -F "$folder/")" ] || [ ! -e "$folder" ] ||
        fail "$windows Windows: the uninstaller leaves C:\\$dir"
    if registry "$prefix" "$windows" query "${entry_of[$dir]}" >/dev/null 2>&1; then
        fail "$windows Windows: the $host host's uninstall entry stays"
    fi
    unset 'entry_of[$dir]'
    wine_in "$prefix" wineboot -r >/dev/null 2>&1 || fail "$windows Windows: no restart"
    find "$c/users" -path '*/Temp/~nsu*' -type f >"$work/temp"
    [ ! -s "$work/temp" ] || fail "$windows Windows: the uninstaller leaves $(cat "$work/temp")"
}

# install_and_remove PREFIX WINDOWS_WIDTH SETUP STAGE HOST_WIDTH [SWITCH...]
install_and_remove() {
    local prefix=$1 windows=$2 host=$5 dir='Hosts\kv morvane2'
    local common="$prefix/drive_c/Program Files/Common Files"
    installed=()
    find "$prefix/drive_c" -type f | sort >"$work/before"
    install_into "$1" "$2" "$3" "$4" "$5" "$dir" "${@:6}"
    installed_only "$prefix" "$windows"
    installed=()
    remove_from "$prefix" "$windows" "$host" "$dir"
    [ ! -e "$common/VST3/kv morvane2.vst3" ] || fail "$windows Windows: the uninstaller leaves the VST3 bundle's folder"
}

# side_by_side PREFIX SETUP STAGE: on 64-bit Windows, a 64-bit host's
# install, a 32-bit one's and a second 64-bit one's in another folder each
# have their own entry (install_into sees to it); the plug-ins they share
# stay until the last is removed.
side_by_side() {
    local prefix=$1 setup=$2 stage=$3
    installed=()
    find "$prefix/drive_c" -type f | sort >"$work/before"
    install_into "$prefix" 64-bit "$setup" "$stage" 64-bit fx64
    local only64=("${installed[@]}")
    install_into "$prefix" 64-bit "$setup" "$stage" 32-bit fx32 /HOST=32
    local without64b=("${installed[@]}")
    install_into "$prefix" 64-bit "$setup" "$stage" 64-bit fx64b
    installed_only "$prefix" 64-bit
    installed=("${without64b[@]}")
    remove_from "$prefix" 64-bit 64-bit fx64b
    installed=("${only64[@]}")
    remove_from "$prefix" 64-bit 32-bit fx32
    installed=()
    remove_from "$prefix" 64-bit 64-bit fx64
}

check_installer() {
    local setup zip top stage
    setup=$(release_file "kv-morvane2-$version-setup.exe")
    zip=$(release_file "kv-morvane2-$version-windows.zip")
    top=$(basename "$zip" .zip)
    # Its file properties, as Explorer shows them.
    strings -el "$setup" | grep -A 1 -xE 'FileVersion|ProductVersion' | grep -cx "$version" | grep -qx 2 ||
        fail "the installer's file properties do not carry $version"
    strings -el "$setup" | grep -A 1 -x LegalCopyright | grep -qxF "$license_notice" || fail "the installer does not name the licence"
    (cd "$work" && cmake -E tar xf "$zip")
    stage=$work/$top

    new_prefix "$work/win64" win64
    install_and_remove "$work/win64" 64-bit "$setup" "$stage" 64-bit
    install_and_remove "$work/win64" 64-bit "$setup" "$stage" 32-bit /HOST=32
    side_by_side "$work/win64" "$setup" "$stage"
    new_prefix "$work/win32" win32
    install_and_remove "$work/win32" 32-bit "$setup" "$stage" 32-bit
}

case $check in
    deb | zip | installer) "check_$check" ;;
    *) fail "unknown check $check" ;;
esac
echo "ok: $check"
