#!/usr/bin/env bash
# Checks the include rules of the C++ programs. Each program keeps them in
# <program>/layers.conf, about the folders under <program>/src:
#   folder: allowed-folder ...                  (a file may include its own folder and these)
#   forbid-system-include: <prefix> except <folder> ...
# A file belongs to the longest listed folder that holds it ("." for files
# directly in src/). Lines starting with # are comments.
# Usage: check-layers.sh [conf ...]   (default: every */layers.conf)
set -uo pipefail
cd "$(dirname "$0")/.."

confs=("$@")
if [ "${#confs[@]}" -eq 0 ]; then
  shopt -s nullglob
  confs=(*/layers.conf)
fi

failures=0
for conf in "${confs[@]}"; do
  src="$(dirname "$conf")/src"
  declare -A allowed=()
  folders=()
  forbidden=()
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    [ -z "${line//[[:space:]]/}" ] && continue
    if [[ "$line" =~ ^forbid-system-include:[[:space:]]*([^[:space:]]+)[[:space:]]+except[[:space:]]+(.+)$ ]]; then
      forbidden+=("${BASH_REMATCH[1]}|${BASH_REMATCH[2]}")
    elif [[ "$line" =~ ^([^:[:space:]]+):(.*)$ ]]; then
      folders+=("${BASH_REMATCH[1]}")
      allowed["${BASH_REMATCH[1]}"]=" $(echo ${BASH_REMATCH[2]}) "
    else
      echo "$conf: cannot read the line: $line"
      failures=$((failures + 1))
    fi
  done < "$conf"

  # The listed folder a path (relative to src) belongs to, longest first.
  folder_of() {
    local path=$1 best="" folder
    for folder in "${folders[@]}"; do
      [ "$folder" = "." ] && continue
      if [[ "$path" == "$folder/"* ]] && [ "${#folder}" -gt "${#best}" ]; then
        best=$folder
      fi
    done
    if [ -z "$best" ] && [[ "$path" != */* ]]; then
      best="."
    fi
    echo "$best"
  }

  while IFS= read -r file; do
    relative="${file#"$src"/}"
    own=$(folder_of "$relative")
    if [ -z "$own" ] || [ -z "${allowed[$own]+set}" ]; then
      echo "$file: its folder is not listed in $conf"
      failures=$((failures + 1))
      continue
    fi
    while IFS= read -r include; do
      [ -z "$include" ] && continue
      target=$(folder_of "$include")
      [ -z "$target" ] && continue   # not one of this program's folders
      if [ "$target" != "$own" ] && [[ "${allowed[$own]}" != *" $target "* ]]; then
        echo "$file: \"$include\": $own may not include $target"
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    for rule in "${forbidden[@]}"; do
      prefix="${rule%%|*}"
      exempt=0
      for folder in ${rule#*|}; do
        [[ "$relative" == "$folder/"* ]] && exempt=1
      done
      [ "$exempt" -eq 1 ] && continue
      while IFS= read -r include; do
        [[ "$include" == "$prefix"* ]] || continue
        echo "$file: <$include> is only for ${rule#*|}"
        failures=$((failures + 1))
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
    done
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort)
  unset allowed
done

if [ "$failures" -ne 0 ]; then
  echo "layer check: $failures problem(s)"
  exit 1
fi
echo "layer check: ok (${confs[*]})"
