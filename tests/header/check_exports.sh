#!/bin/bash
# The library exports exactly the names of its interface: every defined dynamic
# symbol is in the export map, none is a C++ name, every name of the map is
# defined, and the map holds exactly the functions and variables that the
# header declares, less the three callbacks that agents define.
#   check_exports.sh LIBRARY MAP HEADER C_COMPILER
set -euo pipefail
lib=$1 map=$2 header=$3 cc=$4
allowed=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^\s+[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;' | sort)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)

# The names the header declares: its own lines after the preprocessor (the
# line markers name the file in quotes, which may hold blanks), with
# attributes and record bodies taken out, cut into declarations.
declared=$("$cc" -std=c99 -E -x c "$header" | awk '
    /^# [0-9]+ "/ { match($0, /"[^"]*"/); own = substr($0, RSTART, RLENGTH) ~ /tavcommon\.h"$/; next }
    own && !/^#/' | perl -0777 -ne '
    s/__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)//g;
    1 while s/\{[^{}]*\}//g;
    for my $declaration (split /;/) {
        $declaration =~ s/\s+/ /g;
        next if $declaration =~ /^\s*(typedef\b|struct \w+\s*$|$)/;
        if ($declaration =~ /\(\s*\*\s*(\w+)\s*\)\s*\(/) { print "$1\n"; next }  # pointer to a function
        if ($declaration =~ /(\w+)\s*\(/) { print "$1\n"; next }                # function
        print "$1\n" if $declaration =~ /(\w+)\s*(\[[^\]]*\]\s*)*$/;           # variable
    }' | grep -vxE 'init_agent|get_data|cleanup_agent' | sort -u)

status=0
for name in $exported; do
    if ! grep -qx "$name" <<<"$allowed"; then echo "exported but not in the interface: $name"; status=1; fi
done
for name in $allowed; do
    if ! grep -qx "$name" <<<"$exported"; then echo "missing from the library: $name"; status=1; fi
done
while read -r name; do
    [ -z "$name" ] || { echo "declared in the header but not in the map: $name"; status=1; }
done < <(comm -23 <(echo "$declared") <(echo "$allowed"))
while read -r name; do
    [ -z "$name" ] || { echo "in the map but not declared in the header: $name"; status=1; }
done < <(comm -13 <(echo "$declared") <(echo "$allowed"))
soname=$(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtavcommon64.so.1 ] || { echo "soname is '$soname'"; status=1; }
[ $status = 0 ] && echo "exports: $(wc -w <<<"$exported") names, all in the interface and the header"
exit $status
