#!/bin/bash
# Writes the version script of libtavcommon64.so.1 from the public header:
# the names it declares are global (interface_names.sh), everything else is
# local. The committed ABI baseline (abi/) guards what this exports.
#   export_map.sh HEADER C_COMPILER OUTPUT
set -euo pipefail
header=$1 cc=$2 output=$3
names=$(bash "$(dirname "$0")/interface_names.sh" "$header" "$cc" | cut -d' ' -f1)
[ -n "$names" ] || { echo "export_map.sh: no names in $header" >&2; exit 1; }
{
    echo "/* The exported interface of libtavcommon64.so.1, generated from tavcommon.h; everything else stays local. */"
    echo "{"
    echo "  global:"
    sed 's/^/    /; s/$/;/' <<<"$names"
    echo "  local:"
    echo "    *;"
    echo "};"
} >"$output.tmp"
mv "$output.tmp" "$output"
