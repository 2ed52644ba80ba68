#!/usr/bin/env bash
# Writes the Debian changelog of the packages from CHANGELOG.md: an entry for each released
# version, newest first, whose lines are the version's items (each section's name, then its
# items as "*" lines wrapped at 78 columns), signed by the maintainer on the release's date.
# The same CHANGELOG.md gives the same bytes, whenever and wherever it is run.
#
#   debian_changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" > changelog
set -euo pipefail
export LC_ALL=C
[ $# -eq 3 ] || { echo "usage: $0 CHANGELOG.md PACKAGE \"NAME <ADDRESS>\"" >&2; exit 2; }
source=$1
package=$2
maintainer=$3

version=""
item=""
declare -i entries=0
endItem() {
  [ -n "$item" ] || return 0
  printf '%s\n' "$item" | fold -s -w 74 | sed 's/ *$//; 1s/^/  * /; 1!s/^/    /'
  item=""
}
endEntry() {
  [ -n "$version" ] || return 0
  endItem
  printf '\n -- %s  %s\n' "$maintainer" "$(date -u -R -d "$date")"
  version=""
  entries+=1
}

while IFS= read -r line || [ -n "$line" ]; do
  if [[ $line =~ ^##\ \[([0-9][^]]*)\]\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
    endEntry
    version=${BASH_REMATCH[1]}
    date=${BASH_REMATCH[2]}
    [ $entries -eq 0 ] || echo
    printf '%s (%s) unstable; urgency=medium\n' "$package" "$version"
  elif [[ $line == "## "* ]]; then
    endEntry  # an unreleased section has no entry
  elif [ -z "$version" ]; then
    continue
  elif [[ $line == "### "* ]]; then
    endItem
    printf '\n  %s:\n' "${line#\#\#\# }"
  elif [[ $line == "- "* ]]; then
    endItem
    item=${line#- }
  elif [[ $line =~ ^\ +(.*)$ ]] && [ -n "$item" ]; then
    item+=" ${BASH_REMATCH[1]}"
  elif [ -n "$line" ]; then
    echo "$source: a line that is neither a section nor an item: $line" >&2
    exit 1
  fi
done < "$source"
endEntry
