# Sourced by the scripts that bootstrap a Debian 12 root: debian_mirror prints
# the Debian archive the host's apt uses for bookworm (deb822 sources first,
# then one-line lists), or deb.debian.org when it names none.
debian_mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri ~ /\/debian\/?$/ { print uri; exit }')
    [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" && $3 == "bookworm" && $2 ~ /\/debian\/?$/ { print $2; exit }')
    echo "${uri:-http://deb.debian.org/debian}"
}
