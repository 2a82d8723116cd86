#!/bin/bash
# The library exports exactly the names of its interface: every defined dynamic
# symbol is in the export map, none is a C++ name, and the names given as
# arguments after the map (or, with --all, every name of the map) are defined.
#   check_exports.sh LIBRARY MAP [--all | REQUIRED_NAME...]
set -euo pipefail
lib=$1 map=$2
shift 2
allowed=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^\s+[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;')
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
if [ "${1:-}" = --all ]; then set -- $allowed; fi
status=0
for name in $exported; do
    if ! grep -qx "$name" <<<"$allowed"; then echo "exported but not in the interface: $name"; status=1; fi
done
for name in "$@"; do
    if ! grep -qx "$name" <<<"$exported"; then echo "missing from the library: $name"; status=1; fi
done
soname=$(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtavcommon64.so.1 ] || { echo "soname is '$soname'"; status=1; }
[ $status = 0 ] && echo "exports: $(wc -w <<<"$exported") names, all in the interface"
exit $status
