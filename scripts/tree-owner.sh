# Sourced by the scripts that build, from the top of the tree. Run as root in
# a clone that a user owns (`sudo scripts/demo` in one's own checkout),
# `as_tree_owner "$0" "$@"` gives back to that user what an earlier run as
# root left in build/ and out/, and goes on as that user, with that user's
# home, so that nothing the build or the outputs make belongs to root. As
# root in root's own clone (CI) it does nothing; as a user it stops with the
# remedy when build/ or out/ is not that user's.
as_tree_owner() {
  local script uid gid
  script="$PWD/scripts/$(basename "$1")"
  shift
  uid=$(stat -c %u .)
  gid=$(stat -c %g .)
  if [ "$(id -u)" -eq 0 ] && [ "$uid" -ne 0 ]; then
    local user home
    user=$(getent passwd "$uid" | cut -d: -f1)
    home=$(getent passwd "$uid" | cut -d: -f6)
    if [ -z "$user" ]; then
      echo "$(basename "$script"): the tree belongs to uid $uid, which has no account; run as that user" >&2
      exit 1
    fi
    for made in build out dist; do
      [ ! -e "$made" ] || chown -R "$uid:$gid" "$made"
    done
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups env HOME="$home" USER="$user" LOGNAME="$user" "$script" "$@"
  fi
  [ "$(id -u)" -ne 0 ] || return 0
  for made in build out dist; do
    if [ -e "$made" ] && [ -n "$(find "$made" ! -user "$(id -u)" -print -quit)" ]; then
      echo "$(basename "$script"): $made/ holds files that are not yours (an earlier run as another user);" \
           "run 'sudo scripts/$(basename "$script")' once or remove $made/" >&2
      exit 1
    fi
  done
}
