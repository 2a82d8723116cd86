#!/bin/bash
# The example agent in README.md compiles as C99 against the header and links
# with the library, so the README stays true.
#   readme_example.sh README INCLUDE_DIR LIBRARY_DIR
set -euo pipefail
readme=$1 include=$2 libdir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/^```c$/{f=1;next} /^```$/{f=0} f' "$readme" >"$work/agent.c"
[ -s "$work/agent.c" ] || { echo "no C example in $readme"; exit 1; }
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$include" "$work/agent.c" -L"$libdir" -ltavcommon64 \
   -o "$work/agent"
echo "README example compiles and links"
