#!/bin/bash
# No code of the library calls one of the library's exported functions: the C
# interface files forward to internal functions, and the rest of the library
# calls those. A call shows as a relocation against the function's name in an
# object file of the library; in position-independent code every reference to
# an exported function (a call, or its address taken) goes through its name.
# Debug sections are not looked at. KNOWN lists the calls still to be turned
# into calls of internal functions, a line each: the calling source and the
# function. A call not listed fails, and so does a listed call that is gone.
#   check_exported_calls.sh LIBRARY OBJECTS KNOWN
# OBJECTS lists the library's object files, one a line.
set -euo pipefail
export LC_ALL=C
lib=$1 objects=$2 known=$3

functions=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWi]$/ {print $3}' | sort -u)
# "SOURCE FUNCTION" for every reference of an object to an exported function.
calls=$(while read -r object; do
    source=$(sed 's|/\./|/|g; s|.*/tavcommon_objects\.dir/||; s|\.o$||' <<<"$object")
    objdump -r "$object" | awk -v source="$source" '
        /^RELOCATION RECORDS FOR \[/ { section = $4; next }
        section !~ /debug/ && NF == 3 {
            symbol = $3
            sub(/[-+]0x[0-9a-f]+$/, "", symbol)
            sub(/\.localalias$/, "", symbol)
            print source, symbol
        }'
done <"$objects" | awk 'NR == FNR { exported[$1] = 1; next } ($2 in exported)' <(echo "$functions") - | sort -u)
listed=$({ grep -vE '^[[:space:]]*(#|$)' "$known" || true; } | awk '{print $1, $2}' | sort -u)

status=0
while read -r source name; do
    [ -n "$source" ] || continue
    echo "$source calls $name, an exported function: inside the library, call its internal form"
    status=1
done < <(comm -23 <(echo "$calls") <(echo "$listed"))
while read -r source name; do
    [ -n "$source" ] || continue
    echo "$source no longer calls $name: take the line out of $(basename "$known")"
    status=1
done < <(comm -13 <(echo "$calls") <(echo "$listed"))
[ $status = 0 ] && echo "exported calls: none inside the library but the $(grep -c . <<<"$listed" || true) known ones"
exit $status
