#!/bin/bash
# No code of the library calls one of the library's exported functions: the C
# interface files forward to internal functions, and the rest of the library
# calls those. A call shows as a relocation against the function's name in an
# object file of the library; in position-independent code every reference to
# an exported function (a call, or its address taken) goes through its name.
# Debug sections are not looked at. Every such call fails, named with the
# source that makes it.
#   check_exported_calls.sh LIBRARY OBJECTS
# OBJECTS lists the library's object files, one a line.
set -euo pipefail
export LC_ALL=C
lib=$1 objects=$2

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

status=0
while read -r source name; do
    [ -n "$source" ] || continue
    echo "$source calls $name, an exported function: inside the library, call its internal form"
    status=1
done <<<"$calls"
[ $status = 0 ] && echo "exported calls: none inside the library ($(wc -l <"$objects") objects)"
exit $status
