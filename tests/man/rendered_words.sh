#!/bin/bash
# Every word of every page's source reaches its rendered text. scdoc takes a
# trailing "++" for a line break, a backslash for an escape, and markup left
# open for text of another kind, and each of these loses words (the
# "Under C++" that renders as "Under C"). The source's words are taken as
# scdoc renders them when nothing is lost: *bold* and _underline_ markup (by
# scdoc's own rule for "_") and the structure at the start of a line stripped
# from running text, a backslash before punctuation taken as its escape; a
# backslash before a letter or digit (the "\n" of C, which scdoc turns into
# "n", in running text and literal blocks alike) is kept, so that it shows.
#   rendered_words.sh MAN_TREE SOURCE_DIR
set -euo pipefail
tree=$1 sources=$2
export LC_ALL=C
status=0

# The words of a source, one a line.
source_words() {
    awk '
        function text(line, code,    out, i, c, n) {
            out = ""
            last = ""
            for (i = 1; i <= length(line); i++) {
                c = substr(line, i, 1)
                n = substr(line, i + 1, 1)
                if (c == "\\") {
                    if (n == "" || n ~ /[A-Za-z0-9]/) { out = out c; last = c; continue }
                    out = out n; last = n; i++; continue
                }
                if (!code && c == "*") { last = c; continue }
                if (!code && c == "_" && (last !~ /[A-Za-z0-9]/ || (underline && n !~ /[A-Za-z0-9]/))) {
                    underline = !underline; last = c; continue
                }
                out = out c
                last = c
            }
            return out
        }
        NR == 1 { next }                                # the preamble
        /^```$/ { code = !code; next }
        code { print text($0, 1); next }
        /^;( |$)/ { next }                              # comments
        NF == 0 { underline = 0; next }
        {
            line = $0
            sub(/^[ \t]*/, "", line)
            sub(/^#+ /, "", line)                       # headings
            sub(/^(\[[\[<>=\]-]|\||:[\[<>=\]-]?)( |$)/, "", line)  # table rows and cells
            sub(/^[.-] /, "", line)                     # list items
            sub(/ \+\+$/, "", line)                     # a line break of its own
            print text(line, 0)
        }' "$1" | tr '|' ' '  # a table's cells are rendered between bars
}

for page in "$tree"/man*/*; do
    [ -L "$page" ] && continue
    name=$(basename "$page")
    source=$sources/$name.scd
    [ -f "$source" ] || { echo "$name: no source $source"; status=1; continue; }
    # Lines so long that no word is broken at a hyphen of its own.
    rendered=$(groff -t -Tascii -man -P-cbou -rLL=30000n "$page" 2>/dev/null | tr '|' ' ')
    words=$(source_words "$source") || { echo "$name: its source cannot be read"; status=1; continue; }
    # read -a splits at blanks and, unlike an unquoted expansion, never takes
    # a word ("/*") for a file pattern.
    read -r -d '' -a rendered_words <<<"$rendered" || true
    read -r -d '' -a source_words <<<"$words" || true
    declare -A seen=()
    for word in "${rendered_words[@]}"; do seen[$word]=1; done
    missing=()
    for word in "${source_words[@]}"; do
        [ -n "${seen[$word]:-}" ] || missing+=("$word")
    done
    unset seen
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$name: words of the source missing from the rendered page: ${missing[*]}"
        status=1
    fi
done
[ $status = 0 ] && echo "man pages: every word of every source is on its rendered page"
exit $status
