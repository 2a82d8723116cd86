#!/bin/sh
# Links every name that a page lists in its NAME section to that page, in the
# page's section directory: links.sh MANDIR SOURCE... (SOURCE is NAME.SECTION.scd).
set -eu
mandir=$1
shift
here=$(dirname "$0")
# Links of names a page no longer lists go first.
find "$mandir" -type l -delete
for source in "$@"; do
    page=$(basename "$source" .scd)
    section=${page##*.}
    dir=$mandir/man$(printf '%s' "$section" | cut -c1)
    for name in $(sh "$here/names.sh" "$source"); do
        [ "$name.$section" = "$page" ] || ln -sfn "$page" "$dir/$name.$section"
    done
done
