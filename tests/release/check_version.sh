#!/usr/bin/env bash
# The release number wherever the native build carries it, against the one
# it was built from (the CMake project's VERSION).
#
#   check_version.sh VERSION RELEASE_DATE LICENSE_URI RENDER LV2_BUNDLE SOURCE_DIR
set -euo pipefail

version=$1 date=$2 license=$3 render=$4 bundle=$5 source_dir=$6
fail() { echo "FAIL: $*" >&2; exit 1; }
IFS=. read -r major minor patch <<<"$version"

seen=$("$render" --version)
[ "$seen" = "morvane-render (kv morvane2) $version" ] || fail "morvane-render --version says: $seen"

# Both plugins in the bundle carry the release, as the even minor and micro
# versions LV2 takes for a release (it has no major version: a plugin's
# major version is its URI), and the licence.
lv2_minor=$((2 * (256 * major + minor))) lv2_micro=$((2 * patch))
for statement in "lv2:minorVersion $lv2_minor" "lv2:microVersion $lv2_micro" "doap:license <$license>"; do
    count=$(grep -cF "    $statement ;" "$bundle/kv-morvane2.ttl" || true)
    [ "$count" = 2 ] || fail "kv-morvane2.ttl: '$statement' on $count plugins, expected 2"
done
# The changelog's newest release is this one, of the date the manual page
# and the Debian changelog give; only the changes not yet released
# ("## Unreleased") may stand above it.
newest=$(grep '^## ' "$source_dir/CHANGELOG.md" | grep -vxm 1 '## Unreleased')
[ "$newest" = "## $version — $date" ] || fail "CHANGELOG.md's newest release is $newest, not $version of $date"
unreleased=$(grep -nx '## Unreleased' "$source_dir/CHANGELOG.md" | cut -d: -f1)
first=$(grep -nm 1 '^## ' "$source_dir/CHANGELOG.md" | cut -d: -f1)
[ -z "$unreleased" ] || [ "$unreleased" = "$first" ] || fail "CHANGELOG.md: '## Unreleased' is not the first entry"
# The README names the release's files by this version.
others=$(grep -oE 'kv-morvane2[-_][0-9]+\.[0-9]+\.[0-9]+' "$source_dir/README.md" | grep -vE "[-_]$version\$" || true)
[ -z "$others" ] || fail "README.md names other versions: $others"
echo "ok: version $version"
