#!/usr/bin/env bash
# Checks each program's include layers. For every <program>/layers.conf it
# reads, every `#include "..."` in <program>/src must stay within the file's
# own folder or a folder its line allows, and every `#include <...>` must
# pass the program's forbid-system-include rules.
#
# layers.conf, one rule a line (# starts a comment):
#   <folder>: <allowed folder> <allowed folder> ...
#       A folder of src/ (a path, e.g. `platform/linux`; `.` for the files
#       directly in src/) and the folders its files may include from. `*`
#       allows every folder. Every folder with sources needs a line.
#   forbid-system-include: <glob> except <folder> <folder> ...
#       No `#include <...>` matching the glob (e.g. `gtk/*`) outside the
#       given folders of src/ (and their subfolders).
# A file belongs to the longest folder named in the file that holds it (or
# to its first folder below src/); an include path likewise.
#
# Usage: scripts/check-layers.sh [program...]   (default: every program
# folder of the repository that has a layers.conf)
set -euo pipefail
cd "$(dirname "$0")/.."

programs=("$@")
if [ "${#programs[@]}" -eq 0 ]; then
  for conf in */layers.conf; do
    [ -f "$conf" ] && programs+=("$(dirname "$conf")")
  done
fi

problems=0
complain() {
  echo "check-layers: $*" >&2
  problems=$((problems + 1))
}

# The longest folder of `folders` that is the folder `path` or holds it;
# else the first component of `path` ("." for src/ itself).
folder_of() {
  local path=$1 best="" f
  for f in "${folders[@]}"; do
    [ "$f" = "." ] && continue
    if [ "$path" = "$f" ] || [[ "$path" == "$f"/* ]]; then
      [ "${#f}" -gt "${#best}" ] && best=$f
    fi
  done
  [ -n "$best" ] || best=${path%%/*}
  printf '%s' "$best"
}

for program in "${programs[@]}"; do
  conf="$program/layers.conf"
  if [ ! -f "$conf" ]; then
    complain "$conf: no such file"
    continue
  fi
  declare -A allowed=()
  folders=()
  forbid_globs=()
  forbid_excepts=()
  line_no=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_no=$((line_no + 1))
    line=${line%%#*}
    line=$(echo "$line" | xargs)
    [ -z "$line" ] && continue
    if [[ "$line" == forbid-system-include:* ]]; then
      rule=$(echo "${line#forbid-system-include:}" | xargs)
      glob=${rule%% except *}
      excepts=""
      [[ "$rule" == *" except "* ]] && excepts=${rule#* except }
      forbid_globs+=("$glob")
      forbid_excepts+=("$excepts")
    elif [[ "$line" == *:* ]]; then
      folder=$(echo "${line%%:*}" | xargs)
      folders+=("$folder")
      allowed[$folder]=" $(echo "${line#*:}" | xargs) "
    else
      complain "$conf:$line_no: not a rule: $line"
    fi
  done < "$conf"

  while IFS= read -r -d '' file; do
    rel=${file#"$program/src/"}
    dir=$(dirname "$rel")
    [ "$dir" = "." ] && own="." || own=$(folder_of "$dir")
    if [ -z "${allowed[$own]+x}" ]; then
      complain "$file: its folder \"$own\" has no line in $conf"
      continue
    fi
    while IFS= read -r hit; do
      n=${hit%%:*}
      text=${hit#*:}
      if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        inc=${BASH_REMATCH[1]}
        [[ "$inc" == */* ]] || continue # beside the file
        target=$(folder_of "$(dirname "$inc")")
        [ "$target" = "$own" ] && continue
        [[ "${allowed[$own]}" == *" * "* || "${allowed[$own]}" == *" $target "* ]] && continue
        complain "$file:$n: \"$own\" may not include \"$inc\" (from \"$target\"; $conf allows:${allowed[$own]})"
      elif [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        inc=${BASH_REMATCH[1]}
        for i in "${!forbid_globs[@]}"; do
          # shellcheck disable=SC2053 # the glob is meant to match
          [[ "$inc" == ${forbid_globs[$i]} ]] || continue
          exempt=0
          for e in ${forbid_excepts[$i]}; do
            e=${e#src/}
            if [ "$dir" = "$e" ] || [[ "$dir" == "$e"/* ]]; then exempt=1; fi
          done
          [ "$exempt" -eq 1 ] && continue
          complain "$file:$n: <$inc> is allowed only in: ${forbid_excepts[$i]:-nowhere}"
        done
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$program/src" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' -o -name '*.in' \) -print0 | sort -z)
  unset allowed
done

if [ "$problems" -ne 0 ]; then
  echo "check-layers: $problems forbidden include(s)" >&2
  exit 1
fi
echo "check-layers: ${programs[*]}: every include keeps to its layers"
