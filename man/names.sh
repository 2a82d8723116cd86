#!/bin/sh
# Prints the names that a scdoc page lists in its NAME section, one a line:
# the text of the section's paragraph before " - ", split at commas.
#   names.sh SOURCE
set -eu
awk '
    /^# NAME$/ { in_name = 1; next }
    in_name && /^#/ { exit }
    in_name && NF == 0 { if (text != "") exit; next }
    in_name { text = text " " $0 }
    END {
        sub(/ - .*/, "", text)
        n = split(text, names, ",")
        for (i = 1; i <= n; i++) { gsub(/[ \t]/, "", names[i]); if (names[i] != "") print names[i] }
    }' "$1"
