#!/bin/bash
# The Debian symbols file names exactly the functions and variables of the
# header. It stays a file of its own, kept by hand: each line carries the
# version that first shipped the name, which dpkg-gensymbols turns into the
# dependency of the programs built against it, and which the header does not
# know. A new name of the header fails here with the line to add.
#   check_symbols_file.sh HEADER C_COMPILER SYMBOLS
set -euo pipefail
export LC_ALL=C
header=$1 cc=$2 symbols=$3
here=$(dirname "$0")
declared=$(bash "$here/../../cmake/interface_names.sh" "$header" "$cc" | cut -d' ' -f1)
status=0

[ "$(head -n 1 "$symbols")" = "libtavcommon64.so.1 libtavcommon64-1 #MINVER#" ] ||
    { echo "$symbols: the first line is not \"libtavcommon64.so.1 libtavcommon64-1 #MINVER#\""; status=1; }
# Every other line is a field of the library's entry or one name with its version.
while IFS= read -r line; do
    echo "$symbols: not a line of the library's entry: '$line'"
    status=1
done < <(tail -n +2 "$symbols" | grep -vE '^(\* [A-Za-z-]+: .+| [A-Za-z_][A-Za-z0-9_]*@Base [0-9][0-9A-Za-z.~+-]*)$' || true)

listed=$(grep -oE '^ [A-Za-z_][A-Za-z0-9_]*@Base ' "$symbols" | sed 's/^ //; s/@Base $//' | sort)
while read -r name; do
    [ -n "$name" ] || continue
    echo "$symbols lacks $name: add \" $name@Base VERSION\" with the version that first ships it"
    status=1
done < <(comm -23 <(echo "$declared") <(echo "$listed"))
while read -r name; do
    [ -n "$name" ] || continue
    echo "$symbols lists $name, which the header does not declare"
    status=1
done < <(comm -13 <(echo "$declared") <(echo "$listed"))
while read -r name; do
    [ -n "$name" ] || continue
    echo "$symbols lists $name more than once"
    status=1
done < <(uniq -d <<<"$listed")
[ $status = 0 ] && echo "symbols file: $(wc -w <<<"$listed") names, those of the header"
exit $status
