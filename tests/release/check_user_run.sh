#!/usr/bin/env bash
# The README's main command as a user of a machine that root has set up: a
# user made for the test gets a clone of the tree, runs scripts/demo and
# installs into its home (`cmake --install build/native --prefix ~`);
# nothing in the clone may then belong to root, and the installed files lie
# in the user's own folders. Then root runs scripts/demo in that clone (as
# `sudo scripts/demo` does) and still nothing there is root's, nor does the
# build's cache name a plug-in folder in root's home; and what an older run
# as root left there is given back.
#
#   check_user_run.sh SOURCE_TREE INSTALLED_FILE...   (as root; INSTALLED_FILE relative to the home)
set -euo pipefail

src=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: making a user for the test needs root"
    exit 0
fi

user=morvane-test-$$
logs=$(mktemp -d)
useradd --create-home --shell /bin/bash "$user"
trap 'userdel --remove "$user" 2>/dev/null || true; rm -rf "$logs"' EXIT
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { (cd "$home/kv" && setpriv --reuid="$user" --regid="$user" --init-groups env HOME="$home" USER="$user" "$@"); }

git clone --quiet "$src" "$home/kv"
chown -R "$user:" "$home/kv"

not_users() {
    local others
    others=$(find "$home" ! -user "$user" | head -n 5)
    [ -z "$others" ] || fail "$1 left files that are not the user's: $others"
}

as_user scripts/demo >"$logs/demo.log" 2>&1 || { tail -n 20 "$logs/demo.log" >&2; fail "scripts/demo as a user"; }
[ -s "$home/kv/out/both.wav" ] || fail "scripts/demo as a user wrote no out/both.wav"
not_users "scripts/demo as a user"

as_user cmake --install build/native --prefix "$home" >"$logs/install.log" 2>&1 ||
    { cat "$logs/install.log" >&2; fail "cmake --install --prefix ~ right after scripts/demo"; }
for f in "$@"; do
    [ -f "$home/$f" ] || fail "the user install has no ~/$f"
done
not_users "the user install"

(cd "$home/kv" && scripts/demo) >"$logs/demo-root.log" 2>&1 || { tail -n 20 "$logs/demo-root.log" >&2; fail "scripts/demo as root in a user's clone"; }
not_users "scripts/demo as root in a user's clone"
! grep -qE "$HOME/\.(lv2|vst3|clap)" "$home/kv/build/native/CMakeCache.txt" ||
    fail "the build's cache names a plug-in folder in root's home $HOME"
# What an earlier run as root left in the tree stops the user's run with the
# remedy, and root's next run gives it back.
touch "$home/kv/out/left-by-root.wav"
if as_user scripts/demo >"$logs/demo-stale.log" 2>&1; then fail "scripts/demo as a user runs over root's files"; fi
grep -q "not yours.*sudo scripts/demo" "$logs/demo-stale.log" || fail "no remedy for root's files: $(tail -n 3 "$logs/demo-stale.log")"
(cd "$home/kv" && scripts/demo) >"$logs/demo-root.log" 2>&1 || fail "scripts/demo as root over its own old files"
not_users "scripts/demo as root over its own old files"
echo "ok: the user's run, install and root's run leave nothing of root's"
