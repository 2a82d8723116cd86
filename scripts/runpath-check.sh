#!/bin/bash
# Checks the RUNPATH (and RPATH) of every ELF file under the given
# directories: each entry must be an absolute directory or one anchored at
# $ORIGIN. An empty entry is the working directory and a relative one is
# taken from it, so a program run from a directory another user writes would
# load her libraries. Fails naming every bad entry.
#   scripts/runpath-check.sh DIR...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 DIR..." >&2; exit 2; }
checked=0 bad=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 -- "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    checked=$((checked + 1))
    dynamic=$(readelf -d -- "$file" 2>/dev/null) || continue
    while IFS= read -r path; do
        # The separator added at the end keeps an empty last entry as a field.
        IFS=: read -r -a entries <<<"$path:"
        for entry in "${entries[@]}"; do
            case "$entry" in
                /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
                *) echo "$file: search path [$path] has the entry \"$entry\"" >&2; bad=$((bad + 1)) ;;
            esac
        done
    done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)) *Library r[a-z]*path: \[\(.*\)\]$/\2/p' <<<"$dynamic")
done < <(find "$@" -type f -print0)
[ "$checked" -gt 0 ] || { echo "runpath: no ELF file under $*" >&2; exit 1; }
[ "$bad" = 0 ] || { echo "runpath: $bad bad entries" >&2; exit 1; }
echo "runpath: $checked ELF files, every search path absolute or under \$ORIGIN"
