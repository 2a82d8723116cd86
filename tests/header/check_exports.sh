#!/bin/bash
# The library exports exactly the names of its interface, each defined where
# the header says: every defined dynamic symbol is a function or variable
# that the header declares (less the three callbacks that agents define),
# every such name is defined by the library, and each is defined in a file
# that its header section names ("Defined in").
#   check_exports.sh LIBRARY HEADER C_COMPILER OBJECTS
# OBJECTS lists the library's object files, one a line; an object's source is
# its path below the object library's directory, less ".o".
set -euo pipefail
export LC_ALL=C
lib=$1 header=$2 cc=$3 objects=$4
here=$(dirname "$0")
interface=$(bash "$here/../../cmake/interface_names.sh" "$header" "$cc")
declared=$(cut -d' ' -f1 <<<"$interface")
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)

status=0
while read -r name; do
    [ -z "$name" ] || { echo "exported but not declared in the header: $name"; status=1; }
done < <(comm -13 <(echo "$declared") <(echo "$exported"))
while read -r name; do
    [ -z "$name" ] || { echo "declared in the header but not exported: $name"; status=1; }
done < <(comm -23 <(echo "$declared") <(echo "$exported"))

# Where each global name is defined: "NAME SOURCE".
definitions=$(while read -r object; do
    source=$(sed 's|/\./|/|g; s|.*/tavcommon_objects\.dir/||; s|\.o$||' <<<"$object")
    nm --defined-only "$object" | awk -v source="$source" '$2 ~ /^[A-Z]$/ {print $3, source}'
done <"$objects" | sort -u)
while read -r name files; do
    [ -n "$name" ] || continue
    if [ -z "$files" ]; then
        echo "$name is declared outside every section that says where it is defined"
        status=1
        continue
    fi
    sources=$(awk -v name="$name" '$1 == name {print $2}' <<<"$definitions")
    [ -n "$sources" ] || continue  # not defined at all: reported above
    for source in $sources; do
        if ! grep -qw -- "$source" <<<"$files"; then
            echo "$name is defined in $source, but its header section says: defined in $files"
            status=1
        fi
    done
done <<<"$interface"

soname=$(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtavcommon64.so.1 ] || { echo "soname is '$soname'"; status=1; }
[ $status = 0 ] && echo "exports: $(wc -w <<<"$exported") names, all declared in the header and defined where it says"
exit $status
