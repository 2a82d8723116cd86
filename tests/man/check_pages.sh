#!/bin/bash
# The manual pages as man-db finds and renders them:
# - every name of the interface (the export map, and the three callbacks an
#   agent defines) opens a page with "man NAME", and that page declares the
#   name in its SYNOPSIS;
# - no name is listed by two pages;
# - every page renders without a warning from groff or man.
#   check_pages.sh MAN_TREE MAP SOURCE_DIR
set -euo pipefail
tree=$1 map=$2 sources=$3
export LC_ALL=C.UTF-8 MANPATH=$tree MANWIDTH=80 MAN_DISABLE_SECCOMP=1
status=0
fail() { echo "$*"; status=1; }

names=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^\s+[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;')
names="$names init_agent get_data cleanup_agent"

# Which page lists each name, from the sources the links are made from.
declare -A listed_by
for source in "$sources"/*.scd; do
    page=$(basename "$source" .scd)
    for name in $(sh "$sources/names.sh" "$source"); do
        [ -z "${listed_by[$name]:-}" ] || fail "$name is listed by ${listed_by[$name]} and $page"
        listed_by[$name]=$page
    done
done

for name in $names; do
    page=${listed_by[$name]:-}
    if [ -z "$page" ]; then fail "$name: no page lists it"; continue; fi
    found=$(man -w 3 "$name" 2>/dev/null) || { fail "$name: man -w 3 $name finds nothing"; continue; }
    [ "$(basename "$(readlink -f "$found")")" = "$page" ] || fail "$name: man opens $found, not $page"
    synopsis=$(sed -n '/^# SYNOPSIS$/,/^# DESCRIPTION$/p' "$sources/$page.scd")
    grep -qw -- "$name" <<<"$synopsis" || fail "$name: not declared in the SYNOPSIS of $page"
done

for page in "$tree"/man*/*; do
    [ -L "$page" ] && continue
    warnings=$( { groff -ww -z -man "$page"; man --warnings -l "$page" >/dev/null; } 2>&1) || true
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

[ $status = 0 ] && echo "man pages: $(wc -w <<<"$names") names, each on its page; every page renders cleanly"
exit $status
