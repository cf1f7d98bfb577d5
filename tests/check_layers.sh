#!/usr/bin/env bash
# The folders' layering, as HACKING.md's layout table gives it: each folder
# includes only itself and the folders listed for it here, so that nothing
# reaches upwards (the plugins and the tools never into host/, the Windows
# library's interface).
#
#   check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
  [dsp]=""
  [params]="dsp"
  [engine]="params dsp"
  [host]="engine params dsp"
  [oracle]="dsp"
  [plugin]="engine params dsp"
  [editor]="plugin engine params dsp src"  # src/: DGL's own headers
  [lv2]="editor plugin engine params dsp"
  [clap]="editor plugin engine params dsp"
  [vst3]="editor plugin engine params dsp"
  [jack]="editor plugin engine params dsp"
  [tools]="lv2 plugin engine params dsp"
)

# What may include everything above it, being no part of the product.
exempt=" tests testing bench fuzz "

status=0
# A folder of sources this table does not know is not yet placed (in a git
# checkout, where the tracked files say which folders hold sources).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  for folder in $(git ls-files '*.cpp' '*.h' | grep / | cut -d/ -f1 | sort -u); do
    [ -n "${allowed[$folder]+known}" ] || [[ $exempt == *" $folder "* ]] && continue
    echo "$folder/: sources in a folder the layer table does not list" >&2
    status=1
  done
fi
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line reached; do
    case " $folder ${allowed[$folder]} " in
      *" $reached "*) ;;
      *) echo "$file:$line: $folder/ includes $reached/" >&2; status=1 ;;
    esac
  done < <(grep -rnoE '^#include "[a-z0-9_]+/' "$folder" --include='*.h' --include='*.cpp' --include='*.inc' |
             sed -E 's/#include "([a-z0-9_]+)\/$/\1/')
done
# Within tools/, what the render tool shares (the drum loop, the TTL writer)
# never reaches into tools/render/.
while IFS=: read -r file line _; do
  echo "$file:$line: tools/ includes tools/render/" >&2; status=1
done < <(grep -nHE '^#include "tools/render/' tools/*.h tools/*.cpp || true)
[ "$status" = 0 ] && echo "ok: every folder includes only those below it"
exit "$status"
