#!/bin/bash
# Compares the binary interface of a built libtavcommon64.so.1 with the one
# committed in abi/libtavcommon64.abi, or writes that baseline anew.
#   scripts/abi.sh check LIBRARY    fails with abidiff's report on any change
#   scripts/abi.sh update LIBRARY   rewrites the baseline from LIBRARY
# LIBRARY must carry debug information (the RelWithDebInfo build does). What
# counts is what the export list exports: the functions and variables, and
# every record and type they reach, the C library's included (no changes are
# filtered: a filter by header directory would hide a field whose type changes
# from one standard typedef to another).
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=abi/libtavcommon64.abi
[ $# -eq 2 ] || { echo "usage: $0 check|update LIBRARY" >&2; exit 2; }
action=$1 library=$2

case "$action" in
    update)
        mkdir -p "$(dirname "$baseline")"
        # No paths, line numbers or build directories in the file, so that it
        # changes only when the interface does.
        abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed --drop-undefined-syms \
            --type-id-style hash --exported-interfaces-only --out-file "$baseline" "$library"
        echo "abi: wrote $baseline"
        ;;
    check)
        # abidiff's status is a bit set; every bit, added names included, fails.
        if abidiff --no-show-locs "$baseline" "$library"; then
            echo "abi: $library matches $baseline"
        else
            echo "abi: the interface differs from $baseline (see above). If the change is meant," >&2
            echo "abi: run scripts/abi.sh update $library and commit the baseline with it." >&2
            exit 1
        fi
        ;;
    *) echo "usage: $0 check|update LIBRARY" >&2; exit 2 ;;
esac
