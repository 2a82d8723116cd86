#!/bin/sh
# Renders one scdoc page: render.sh SCDOC SOURCE PAGE. groff's .TH turns
# hyphenation back on after scdoc's .nh, so it is turned off again after it:
# names such as IsSMBIOSAvailable must not be split.
set -eu
"$1" <"$2" | sed '/^\.TH /a\
.nh' >"$3.tmp"
mv "$3.tmp" "$3"
