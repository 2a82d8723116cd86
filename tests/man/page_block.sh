#!/bin/sh
# Prints a literal block of a rendered manual page as a reader of the page
# sees it, so that what scdoc or groff lose is lost here too:
#   page_block.sh PAGE SECTION [N]   the Nth block (1 by default) of SECTION
# PAGE may be compressed, as installed.
set -eu
zcat -f -- "$1" | groff -t -Tascii -man -P-cbou | awk -v section="$2" -v wanted="${3:-1}" '
    $0 == section { inside = 1; next }
    inside && /^[A-Z]/ { exit }                      # the next section
    !inside { next }
    /^ *$/ { if (in_block) blank++; next }
    {
        match($0, /^ */)
        if (RLENGTH > 7) {                            # a block: deeper than the text
            if (!in_block) { in_block = 1; count++; indent = RLENGTH; blank = 0 }
            if (count == wanted) {
                while (blank > 0) { print ""; blank-- }
                print substr($0, indent + 1)
            }
            blank = 0
        } else {
            if (in_block && count == wanted) exit
            in_block = 0
        }
    }'
