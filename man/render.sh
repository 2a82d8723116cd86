#!/bin/sh
# Renders one scdoc page: render.sh SCDOC SOURCE PAGE. groff's .TH turns
# hyphenation back on after scdoc's .nh, so it is turned off again after it:
# names such as IsSMBIOSAvailable must not be split. A source that scdoc
# refuses fails the build (scdoc stops at the fault, and the page would end
# there).
set -eu
"$1" <"$2" >"$3.scdoc"
sed '/^\.TH /a\
.nh' "$3.scdoc" >"$3.tmp"
rm -f "$3.scdoc"
mv "$3.tmp" "$3"
