#!/bin/bash
# The names of the interface: the functions and variables that the public
# header declares, less the three callbacks that agents define, one a line and
# sorted, each followed by the files that its section names as the ones that
# define it (the section's "Defined in" line).
#   interface_names.sh HEADER C_COMPILER
# The header's own lines after the preprocessor, comments kept (the line
# markers name the file in quotes, which may hold blanks): a "Defined in"
# comment starts a section, every other comment, the attributes and the
# record bodies are taken out, and the rest is cut into declarations.
set -euo pipefail
export LC_ALL=C
header=$1 cc=$2
"$cc" -std=c99 -E -C -x c "$header" | awk '
    /^# [0-9]+ "/ { match($0, /"[^"]*"/); own = substr($0, RSTART, RLENGTH) ~ /tavcommon\.h"$/; next }
    own && !/^#/' | perl -0777 -ne '
    s{/\*(.*?)\*/}{
        my $comment = $1;
        $comment =~ /^[\s*]*Defined in ([^\n]*)/m
            ? ";\@section " . join(" ", $1 =~ m{([A-Za-z0-9_]+/[A-Za-z0-9_.]+\.cpp)}g) . ";"
            : " "
    }gse;
    s/__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)//g;
    1 while s/\{[^{}]*\}//g;
    my $files = "";
    my @lines;
    for my $declaration (split /;/) {
        $declaration =~ s/\s+/ /g;
        if ($declaration =~ /^\s*\@section (.*)$/) { $files = $1; next }
        next if $declaration =~ /^\s*(typedef\b|struct \w+\s*$|$)/;
        my $name;
        if ($declaration =~ /\(\s*\*\s*(\w+)\s*\)\s*\(/) { $name = $1 }            # pointer to a function
        elsif ($declaration =~ /(\w+)\s*\(/) { $name = $1 }                        # function
        elsif ($declaration =~ /(\w+)\s*(\[[^\]]*\]\s*)*$/) { $name = $1 }         # variable
        next unless defined $name;
        next if $name =~ /^(init_agent|get_data|cleanup_agent)$/;
        push @lines, "$name" . ($files eq "" ? "" : " $files");
    }
    my %seen;
    print "$_\n" for sort grep { !$seen{$_}++ } @lines;'
