#!/bin/bash
# Builds the Debian packages in a clean clone of this repository, checks them
# with lintian, their systemd units with systemd-analyze and their programs'
# library search paths, and keeps them in build/packages (or --out DIR). With
# --install it then tries them:
# - piuparts (install, purge, install again, and the upgrade from the
#   previous version, built from the commit before the changelog's top entry)
#   runs in the background meanwhile;
# - they are installed into a fresh Debian 12 root, which systemd-nspawn
#   boots, and from the installed packages only: tavpeer and hostwatch by
#   their units, quiet and sandboxed (systemd-analyze security), tavpeer dump
#   of hostwatch's objects, snmpd with tavpeer(1)'s lines appended to its
#   stock configuration (a walk, a SET and a trap through them), the template
#   tav-agent@.service, a restart after a crash, tavpeer without snmpd, trap
#   mail to root while the peer is away, tavpeer's start limit, one upgrade
#   of tavpeer and hostwatch (hostwatch polls again within 5 s), and a purge
#   that leaves nothing of theirs.
# Run as root on Debian 12.
#   scripts/package.sh [--install [--root-from DIR]] [--out DIR]
#     --root-from DIR  copy this pristine bookworm minbase root (it is never
#                      changed) instead of bootstrapping one with debootstrap
# The clone holds what git tracks: HEAD, or the working tree's changes to
# tracked files when there are some (git stash create); untracked files are
# left out, as a fresh clone would lack them.
set -eEuo pipefail
# A command that fails ends the script and says where.
trap 'echo "package: line $LINENO: $BASH_COMMAND failed" >&2' ERR
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/debian-mirror.sh

install=0 root_from="" out=$repo/build/packages
while [ $# -gt 0 ]; do
    case "$1" in
        --install) install=1 ;;
        --root-from) root_from=$2; shift ;;
        --out) out=$2; shift ;;
        *) echo "usage: $0 [--install [--root-from DIR]] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done
[ -z "$root_from" ] || [ -x "$root_from/usr/bin/apt-get" ] || { echo "package: $root_from is no Debian root" >&2; exit 2; }

tools=(dpkg-dev debhelper lintian systemd)
[ $install = 0 ] || tools+=(systemd-container debootstrap piuparts)
bash scripts/install-deps.sh "${tools[@]}"

heading() { printf '=== %s\n' "$*"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tav-package.XXXXXX")
root=$work/root
boot_pid="" piuparts_pid=""

# The container and piuparts are stopped and every mount under the root undone
# before the work directory goes; nothing mounted is ever removed.
cleanup() {
    if [ -n "$boot_pid" ] && kill -0 "$boot_pid" 2>/dev/null; then
        kill -TERM "$boot_pid" 2>/dev/null || true
        wait "$boot_pid" 2>/dev/null || true
    fi
    # piuparts undoes the mounts of its own chroots when it is interrupted
    # (SIGINT; SIGTERM would leave them). Its group is signalled only while
    # the job has not written its status: after that its number may be
    # another's.
    if [ -n "$piuparts_pid" ] && [ ! -e "$work/piuparts/status" ] && kill -0 "$piuparts_pid" 2>/dev/null; then
        kill -INT -- "-$piuparts_pid" 2>/dev/null || true
        wait "$piuparts_pid" 2>/dev/null || true
    fi
    if [ -d "$root" ]; then
        umount -R "$root" 2>/dev/null || true
        local mounts
        mounts=$(findmnt -rn -o TARGET)
        if [ -z "$mounts" ] || grep -qF -- "$root" <<<"$mounts"; then
            echo "package: $root is still mounted; left in place" >&2
            return
        fi
    fi
    rm -rf -- "$work"
}
trap cleanup EXIT

# ---- build in a clean clone
rev=$(git stash create)
what="the working tree's tracked files"
[ -n "$rev" ] || { rev=$(git rev-parse HEAD); what="HEAD"; }
heading "build ($what, $(git rev-parse --short "$rev")) in a clean clone"
git clone --quiet "$repo" "$work/src"
git -C "$work/src" checkout --quiet --detach "$rev"
start=$SECONDS
if ! (cd "$work/src" && dpkg-buildpackage -b -uc -us) >"$work/build.log" 2>&1; then
    tail -n 60 "$work/build.log" >&2
    echo "package: the package build failed (log above)" >&2
    exit 1
fi
grep -E '^abi: ' "$work/build.log" || true
echo "built in $((SECONDS - start)) s: $(cd "$work" && ls -- *.deb | tr '\n' ' ')"
# The library loads Net-SNMP when first needed, so its package only recommends it.
library_deb=$(ls -- "$work"/libtavcommon64-1_*.deb)
depends=$(dpkg-deb -f "$library_deb" Depends)
echo "libtavcommon64-1: Depends: $depends; Recommends: $(dpkg-deb -f "$library_deb" Recommends)"
if [[ "$depends" == *libsnmp* ]]; then
    echo "package: the library package depends on Net-SNMP" >&2
    exit 1
fi

heading "lintian"
# Every tag that remains is either fixed or overridden in debian/ with its
# reason; a new warning fails here as an error does.
lintian_status=0
report=$(lintian --fail-on error,warning --info "$work"/*.changes 2>&1) || lintian_status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ $lintian_status = 0 ] || { echo "package: lintian found errors or warnings" >&2; exit 1; }
echo "lintian: no errors, no warnings"

heading "systemd-analyze verify"
# The units against the packages' own files and the host's system units.
units=$work/units
mkdir -p "$units/lib/systemd/system"
for deb in "$work"/*.deb; do
    case "$deb" in *-dbgsym_*) ;; *) dpkg-deb -x "$deb" "$units" ;; esac
done
cp -an /lib/systemd/system/. "$units/lib/systemd/system/"
report=$(systemd-analyze verify --man=no --root="$units" tavpeer.service hostwatch.service \
    tav-agent@hostwatch.service 2>&1) || { echo "$report" >&2; exit 1; }
[ -z "$report" ] || { echo "$report" >&2; echo "package: the units have faults" >&2; exit 1; }
echo "tavpeer.service, hostwatch.service, tav-agent@.service: clean"
# hostwatch.service is tav-agent@hostwatch.service with a header of its own:
# their [Service] settings (comments aside) stay the same.
service_settings() { sed -n '/^\[Service\]/,$p' "$1" | grep -v '^#' | sed 's/%i/hostwatch/g'; }
drift=$(diff <(service_settings "$units/lib/systemd/system/tav-agent@.service") \
    <(service_settings "$units/lib/systemd/system/hostwatch.service")) || {
    echo "$drift" >&2
    echo "package: hostwatch.service and tav-agent@.service differ" >&2
    exit 1
}
echo "hostwatch.service: the settings of tav-agent@hostwatch.service"
bash scripts/runpath-check.sh "$units"

mkdir -p "$out"
rm -f -- "$out"/*.deb "$out"/*.changes
cp -- "$work"/*.deb "$work"/*.changes "$out"/
echo "packages in $out"
[ $install = 1 ] || exit 0

# Builds the packages once more: build_packages DIR COMMIT|- LOG OPTION...
# (- for the clean clone of above, already built: only its packages are made
# again, with its changelog as it is now). They end up in DIR.
build_packages() {
    local dir=$1 commit=$2 log=$3 src
    shift 3
    mkdir -p "$dir"
    if [ "$commit" = - ]; then
        src=$work/src
    else
        src=$dir/src
        git clone --quiet "$repo" "$src"
        git -C "$src" checkout --quiet --detach "$commit"
    fi
    if ! (cd "$src" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -uc -us "$@") >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "package: the build of $commit failed" >&2
        return 1
    fi
    # dpkg-buildpackage leaves them beside the source tree.
    local deb
    for deb in "$(dirname "$src")"/*.deb; do
        [ "$deb" -nt "$src/debian/changelog" ] || continue
        case "$deb" in
            *-dbgsym_*) rm -f -- "$deb" ;;
            *) [ "$(dirname "$deb")" = "$dir" ] || mv -- "$deb" "$dir/" ;;
        esac
    done
}

source_name=$(dpkg-parsechangelog -l debian/changelog -S Source)
version=$(dpkg-parsechangelog -l "$work/src/debian/changelog" -S Version)

# ---- the next version, for the upgrade in the root: the same build, its
# changelog one entry further.
heading "the next version: $version+b1"
{
    printf '%s (%s+b1) bookworm; urgency=medium\n\n  * Rebuilt for the upgrade check.\n\n' "$source_name" "$version"
    printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$work/src/debian/changelog" -S Maintainer)" "$(date -R)"
    cat "$work/src/debian/changelog"
} >"$work/changelog.next"
cp "$work/changelog.next" "$work/src/debian/changelog"
start=$SECONDS
build_packages "$work/next" - "$work/build-next.log" -nc
echo "built in $((SECONDS - start)) s: $(cd "$work/next" && ls -- *.deb | tr '\n' ' ')"

# ---- piuparts, in the background while the root is tried: install, purge,
# install again, and the upgrade from the previous version, which the commit
# before the one that brought the changelog's top entry builds.
mirror=$(debian_mirror)
base=$root_from
if [ -z "$base" ]; then
    base=$work/base
    heading "root: debootstrap bookworm minbase from $mirror"
    debootstrap --variant=minbase --include=ca-certificates bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 30 "$work/debootstrap.log" >&2
        exit 1
    }
fi
previous_commit() {
    local first
    first=$(git log --reverse --format=%H -S"$source_name ($version)" -- debian/changelog | sed -n 1p)
    if [ -z "$first" ]; then
        git rev-parse HEAD  # the entry is the working tree's own
    elif git rev-parse -q --verify "$first^" >/dev/null; then
        git rev-parse "$first^"
    fi
}
run_piuparts() {
    local commit=$1 tested=$work/piuparts/tested previous=$work/piuparts/previous options=() path
    mkdir -p "$tested"
    for deb in "$out"/*.deb; do
        case "$deb" in *-dbgsym_*) ;; *) cp -- "$deb" "$tested/" ;; esac
    done
    (cd "$tested" && dpkg-scanpackages . >Packages 2>/dev/null)
    # The directories that systemd's own tmpfiles.d entries make: the
    # packages' entry sets off systemd's trigger, which runs them all.
    for path in /root/.ssh/ /var/cache/private/ /var/lib/private/ /var/lib/systemd/coredump/ \
        /var/lib/systemd/pstore/ /var/log/private/; do
        options+=(--ignore="$path")
    done
    if [ -n "$commit" ]; then
        build_packages "$previous" "$commit" "$work/piuparts/build-previous.log" || return 1
        (cd "$previous" && dpkg-scanpackages . >Packages 2>/dev/null)
        options+=(--bindmount="$previous" --extra-repo="deb [trusted=yes] file://$previous ./")
        echo "previous version: $(dpkg-deb -f "$(ls "$previous"/tavpeer_*.deb)" Version) (commit ${commit:0:7})"
    fi
    piuparts --existing-chroot="$base" --distribution=bookworm --mirror="$mirror" --no-adequate \
        --install-purge-install --bindmount="$tested" --testdebs-repo="$tested" "${options[@]}" \
        "$tested"/*.deb >"$work/piuparts/piuparts.log" 2>&1
}
mkdir -p "$work/piuparts"
previous=$(previous_commit)
piuparts_start=$SECONDS
setsid bash -c "set -uo pipefail; $(declare -f build_packages run_piuparts); $(declare -p work repo out base mirror)
    run_piuparts '$previous'; echo \$? >'$work/piuparts/status'" \
    >"$work/piuparts/job.log" 2>&1 &
piuparts_pid=$!
heading "piuparts started in the background${previous:+ (the previous version from ${previous:0:7})}"

# ---- a fresh Debian 12 root
start=$SECONDS
heading "root: a copy of $base"
cp -a -- "$base" "$root"
# Namespaces (nspawn's among them) need the root to be a mount point.
mount --bind "$root" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "root ready in $((SECONDS - start)) s"

heading "install the packages"
start=$SECONDS
debs=$root/tmp/tav-debs
mkdir -p "$debs"
for deb in "$out"/*.deb; do
    case "$deb" in *-dbgsym_*) ;; *) cp -- "$deb" "$debs/" ;; esac
done
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
in_root apt-get update -qq >"$work/apt.log" 2>&1
# systemd to boot the root, man-db to look the pages up, snmpd, snmp and
# snmptrapd for the walk, the SET and the trap, pkgconf for the development
# package. The packages come with what they recommend, as apt installs them.
in_root apt-get install -y -q systemd systemd-sysv dbus man-db snmpd snmp snmptrapd pkgconf >>"$work/apt.log" 2>&1
in_root sh -c 'apt-get install -y -q /tmp/tav-debs/*.deb' >>"$work/apt.log" 2>&1 || { tail -n 40 "$work/apt.log" >&2; exit 1; }
# The next version, for the upgrade; the booted root's /tmp is a tmpfs of its own.
mkdir -p "$root/var/tmp/tav-next"
cp -- "$work/next"/*.deb "$root/var/tmp/tav-next/"
in_root dpkg-query -W -f='${Package} ${Version}\n' libtavcommon64-1 libtavcommon64-dev libtavcommon64-common tavpeer \
    hostwatch libsnmp40 bsd-mailx
echo "pkg-config --cflags --libs tavcommon64: $(in_root pkg-config --cflags --libs tavcommon64)"
umount "$root/dev" "$root/proc"
echo "installed in $((SECONDS - start)) s"

# The directories as the tmpfiles.d entry leaves them: root's, no write for
# group or others.
# The MIB version file where agents look first: a link to the example.
check_directories() {
    local dir line link=/opt/tarvos/bedrock/etc/tavobjects.mibver
    for dir in /opt/tarvos/brisa /var/spool/tarvos/brisa/registry; do
        line=$(stat -c '%U:%G %a' "$root$dir" 2>/dev/null) || { echo "package: $dir is missing ($1)" >&2; exit 1; }
        [ "$line" = "root:root 755" ] || { echo "package: $dir is $line ($1)" >&2; exit 1; }
        echo "$dir: $line ($1)"
    done
    line=$(readlink "$root$link") || { echo "package: $link is missing ($1)" >&2; exit 1; }
    [ -f "$root$line" ] || { echo "package: $link leads to $line, which is missing" >&2; exit 1; }
    echo "$link -> $line ($1)"
}
check_directories "made on installation"
rm -rf -- "$root/opt/tarvos" "$root/var/spool/tarvos"

# snmpd: the lines of tavpeer(1), as its installed page shows them, appended
# to the package's stock configuration, and a trap receiver for their
# trap2sink.
sh tests/man/page_block.sh "$units/usr/share/man/man1/tavpeer.1.gz" NOTES 1 >"$work/snmpd-lines.conf"
grep -q '^trap2sink ' "$work/snmpd-lines.conf" || { echo "package: no snmpd lines in tavpeer(1)" >&2; exit 1; }
cat "$work/snmpd-lines.conf" >>"$root/etc/snmp/snmpd.conf"
echo "authCommunity log tavtrap" >>"$root/etc/snmp/snmptrapd.conf"
mkdir -p "$root/etc/systemd/system/snmptrapd.service.d"
sh tests/man/page_block.sh "$units/usr/share/man/man1/tavpeer.1.gz" NOTES 3 \
    >"$root/etc/systemd/system/snmptrapd.service.d/log.conf"

# Prometheus: Debian's SNMP exporter, for one scrape with the module that the
# tavpeer package ships; its own service (its stock module) stays off.
mount -t proc proc "$root/proc"
in_root apt-get install -y -q --no-install-recommends prometheus-snmp-exporter >>"$work/apt.log" 2>&1 ||
    { umount "$root/proc"; tail -n 20 "$work/apt.log" >&2; exit 1; }
umount "$root/proc"
in_root systemctl disable -q prometheus-snmp-exporter

heading "boot the root with systemd-nspawn"
start=$SECONDS
# No machined or host bus here: the container registers nowhere and stays in
# our own cgroup; a private network has only its loopback.
# CAP_SYS_RESOURCE, which nspawn keeps back by default, for tavpeer.service to
# give its queue a byte limit above kernel.msgmnb.
systemd-nspawn -D "$root" --register=no --keep-unit --private-network --capability=CAP_SYS_RESOURCE -b \
    -M tavpackage >"$work/boot.log" 2>&1 </dev/null &
boot_pid=$!
init=""
for _ in $(seq 100); do
    # The container's systemd is nspawn's child, or its grandchild when
    # nspawn forks an intermediate process of its own.
    for child in $(pgrep -P "$boot_pid" || true); do
        for process in "$child" $(pgrep -P "$child" || true); do
            if [ -z "$init" ] && [ "$(cat "/proc/$process/comm" 2>/dev/null)" = systemd ]; then init=$process; fi
        done
    done
    [ -n "$init" ] && break
    kill -0 "$boot_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$init" ] || { cat "$work/boot.log" >&2; echo "package: the container did not start" >&2; exit 1; }
# Into the container's root too (-r -w): where this runs in a chroot, the
# container's root is not the root of its mount namespace.
inside() { nsenter -t "$init" -a -r -w -- env LC_ALL=C.UTF-8 "$@"; }
# systemctl needs the manager's socket, which a slow machine makes a moment
# after the manager starts.
for _ in $(seq 200); do
    inside test -S /run/systemd/private && break
    sleep 0.1
done
state=$(timeout 120 nsenter -t "$init" -a -r -w -- systemctl is-system-running --wait 2>&1 || true)
echo "booted in $((SECONDS - start)) s: $state"
if [ "$state" != running ]; then
    inside systemctl --no-pager --failed >&2 || true
    exit 1
fi
check_directories "made at boot"

fail() {
    echo "package: $*" >&2
    inside journalctl --no-pager -n 60 >&2 || true
    exit 1
}
# Waits up to $1 seconds until the command after it succeeds.
until_true() {
    local limit=$1 i
    shift
    for ((i = 0; i < limit * 10; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
peer_log() { inside journalctl --no-pager -o cat -u tavpeer; }
connects() {
    local log
    log=$(peer_log)
    grep -c 'connect .* name=hostwatch .*-> ACK' <<<"$log" || true
}
# Counted at every try, not once when until_true is called.
connects_above() { [ "$(connects)" -gt "$1" ]; }
# The read community of tavpeer(1)'s lines.
walk() { inside snmpwalk -v2c -c tavread -m TAV-REGISTRY-MIB localhost tavRegItemTable; }
walk_finds_hostwatch() {
    local answer
    answer=$(walk) && grep -q hostwatch/load <<<"$answer"
}
restarted_once() {
    [ "$(inside systemctl show -P NRestarts tav-agent@hostwatch)" = 1 ] && inside systemctl is-active -q tav-agent@hostwatch
}

heading "the units after boot"
inside systemctl is-active snmpd tavpeer hostwatch | paste -sd ' '
report=$(inside systemd-analyze verify tavpeer.service hostwatch.service tav-agent@hostwatch.service 2>&1) ||
    fail "systemd-analyze verify: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"
echo "systemd-analyze verify (with the installed manual pages): clean"
until_true 30 connects_above 0 || fail "hostwatch did not connect to tavpeer"
peer_log >"$work/peer.log"
grep -m1 'connect .* name=hostwatch' "$work/peer.log"
# The queue's byte limit: kernel.msgmnb and 4096 more, which the unit's
# CAP_SYS_RESOURCE allows where the container has it (a host that lacks it
# cannot give it).
grep -m1 '^ready queue=' "$work/peer.log"
if (( 0x$(awk '/^CapBnd:/ { print $2 }' "/proc/$init/status") >> 24 & 1 )); then
    ! grep -m1 'msgctl IPC_SET failed' "$work/peer.log" || fail "tavpeer.service may not raise the queue's byte limit"
else
    echo "(no CAP_SYS_RESOURCE here: the queue keeps kernel.msgmnb as its limit)"
fi
# A fresh installation starts quiet: the MIB version file is found.
agent_log=$(inside journalctl --no-pager -o cat -u hostwatch)
! grep -E 'mib version definition file|get_mib_vers call failed' <<<"$agent_log" || fail "hostwatch did not find its MIB version file"
echo "hostwatch started without a word about its MIB version file"

heading "systemd-analyze security"
# The goals: at most 4.5 for the peer, at most 6.0 for an agent.
security_check() {
    local unit=$1 goal=$2 score
    score=$(inside systemd-analyze security --no-pager "$unit" | sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
    [ -n "$score" ] || fail "systemd-analyze security gave no score for $unit"
    printf '%-30s %s (goal: at most %s)\n' "$unit" "$score" "$goal"
    awk -v score="$score" -v goal="$goal" 'BEGIN { exit !(score <= goal) }' || fail "$unit scores $score, above $goal"
}
security_check tavpeer.service 4.5
security_check tav-agent@hostwatch.service 6.0
security_check hostwatch.service 6.0

heading "distro-id.sh, as the library runs it"
inside distro-id.sh | paste -sd ';'

heading "tavpeer dump /var/spool/tarvos/brisa/registry/hostwatch"
until_true 30 inside test -s /var/spool/tarvos/brisa/registry/hostwatch/memory || fail "no registry files"
inside tavpeer dump /var/spool/tarvos/brisa/registry/hostwatch >"$work/dump.txt"
grep -A 8 '^object hostwatch/load ' "$work/dump.txt"
tail -n 1 "$work/dump.txt"
grep -q '^object hostwatch/load ' "$work/dump.txt" || fail "the dump has no hostwatch/load"

heading "snmpd with tavpeer(1)'s lines: a walk, a SET and a trap"
# The commands of the page, as its installed copy shows them, then a SET of
# the threshold to 0, whose trap reaches snmptrapd through the trap2sink line.
snmp_check() {
    local since answer
    sh tests/man/page_block.sh "$units/usr/share/man/man1/tavpeer.1.gz" NOTES 2 >"$work/tavpeer-commands.sh"
    until_true 30 walk_finds_hostwatch || fail "snmpwalk does not show hostwatch's objects"
    answer=$(inside sh -e <"$work/tavpeer-commands.sh" 2>&1) || fail "the commands of tavpeer(1) failed: $answer"
    grep -F '"hostwatch/load"' <<<"$answer" | grep -E 'tavRegItem(Name|Unsigned)\.' | sed -n 1,12p
    grep -F 'tavRegItemUnsigned."hostwatch/load".5 = Gauge32: 250' <<<"$answer" | tail -n 1 ||
        fail "the SET of tavpeer(1) did not take: $answer"
    since=$(inside date +%s)
    inside snmpset -v2c -c tavwrite -m TAV-REGISTRY-MIB localhost 'tavRegItemUnsigned."hostwatch/load".5' u 0 >/dev/null
    # (A journal read whole, then searched: grep -q ending early would make
    # the pipe fail.)
    received() { inside journalctl --no-pager -o cat -u snmptrapd --since "@$since"; }
    trap_received() { grep -q 'has reached the threshold 0.00' <<<"$(received)"; }
    until_true 30 trap_received || fail "snmptrapd received no trap from hostwatch: $(received)"
    grep -m1 'has reached the threshold 0.00' <<<"$(received)" | cut -c1-200
    inside snmpset -v2c -c tavwrite -m TAV-REGISTRY-MIB localhost 'tavRegItemUnsigned."hostwatch/load".5' u 100000 >/dev/null
}
snmp_check

heading "prometheus-snmp-exporter: one scrape with /usr/share/tavpeer/prometheus/snmp.yml"
# The module as an operator adds it: a copy with the community this snmpd
# answers, for an exporter of its own (the exporter's HTTP, through bash).
scrape() {
    inside bash -c 'exec 3<>/dev/tcp/127.0.0.1/9117 &&
        printf "GET /snmp?module=tav_registry&target=127.0.0.1 HTTP/1.0\r\n\r\n" >&3 && cat <&3'
}
scrape_finds_hostwatch() { scrape | grep -q '^tavRegAgentAnswering{.*hostwatch/load.*} 1$'; }
inside sh -c 'sed "s/community: public/community: tavread/" /usr/share/tavpeer/prometheus/snmp.yml >/run/tav-scrape.yml'
inside systemd-run -q --unit=tav-scrape prometheus-snmp-exporter --config.file=/run/tav-scrape.yml \
    --web.listen-address=127.0.0.1:9117
until_true 30 scrape_finds_hostwatch || fail "the exporter shows no answering hostwatch"
scrape >"$work/scrape.txt"
grep -E '^tavRegItemUnsigned\{.*tavRegItemName="(load1|threshold)".*hostwatch/load' "$work/scrape.txt"
grep -m1 -E '^tavRegObjectAge\{.*hostwatch/load' "$work/scrape.txt"
echo "series: $(grep -c '^tavReg' "$work/scrape.txt")"
inside systemctl stop tav-scrape

heading "manual pages"
for name in create_obj send_trap tavpeer tav-agent@.service which; do
    printf '%-20s %s\n' "$name" "$(inside man -w "$name" 2>&1 | paste -sd ' ')"
done
[[ "$(inside man -w 3 which)" == */tavcommon64-platform.3tav.gz ]] || fail "man 3 which is not the library's"

heading "tav-agent@hostwatch.service: start, SIGTERM stop, restart after a crash"
before=$(connects)
inside systemctl stop hostwatch
inside systemctl start tav-agent@hostwatch
until_true 30 connects_above "$before" || fail "tav-agent@hostwatch did not connect"
inside systemctl stop tav-agent@hostwatch
result=$(inside systemctl show -P Result tav-agent@hostwatch)
status=$(inside systemctl show -P ExecMainStatus tav-agent@hostwatch)
echo "stopped: result=$result exit status=$status"
[ "$result" = success ] && [ "$status" = 0 ] || fail "the stop was not clean"
peer_log >"$work/peer.log"
grep 'disconnect .* name=hostwatch' "$work/peer.log" | tail -n 1
inside systemctl start tav-agent@hostwatch
pid=$(inside systemctl show -P MainPID tav-agent@hostwatch)
inside systemctl kill --kill-who=main --signal=SIGSEGV tav-agent@hostwatch
crashed=$SECONDS
until_true 60 restarted_once || fail "no restart after the crash"
echo "crashed (SIGSEGV), started again after $((SECONDS - crashed)) s:" \
    "NRestarts=$(inside systemctl show -P NRestarts tav-agent@hostwatch)," \
    "new MainPID $(inside systemctl show -P MainPID tav-agent@hostwatch) (was $pid)"
inside systemctl stop tav-agent@hostwatch

# ---- a failed start under tav-agent@.service
# An agent whose init_agent fails ends failed with status 1, is started again
# by its unit, and the journal says why: here hostwatch, whose registry
# directory a drop-in makes read-only, so that its first log_data fails.
failed_start_check() {
    local unit=tav-agent@hostwatch dropin=/run/systemd/system/tav-agent@hostwatch.service.d since log
    inside mkdir -p "$dropin"
    printf '[Service]\nReadOnlyPaths=/var/spool/tarvos/brisa/registry\n' | inside tee "$dropin/read-only.conf" >/dev/null
    inside systemctl daemon-reload
    since=$(inside date +%s)
    inside systemctl start "$unit" || true
    exited_1() {
        [ "$(inside systemctl show -P ExecMainStatus "$unit")" = 1 ] &&
            [ "$(inside systemctl show -P Result "$unit")" = exit-code ]
    }
    restarted() { [ "$(inside systemctl show -P NRestarts "$unit")" -ge 1 ] && exited_1; }
    until_true 30 exited_1 || fail "a failed init_agent did not end with status 1 (Result=exit-code)"
    until_true 60 restarted || fail "the unit did not start the failed agent again"
    log=$(inside journalctl --no-pager -o cat -u "$unit" --since "@$since")
    grep -F 'log_data: open failed, file = hostwatch/' <<<"$log" | grep -m1 -F ': Read-only file system' ||
        fail "the journal does not name the reason: $log"
    grep -m1 -F 'status=1/FAILURE' <<<"$log" || fail "systemd did not see status 1: $log"
    echo "failed start: Result=$(inside systemctl show -P Result "$unit")," \
        "ExecMainStatus=$(inside systemctl show -P ExecMainStatus "$unit")," \
        "NRestarts=$(inside systemctl show -P NRestarts "$unit")"
    inside systemctl stop "$unit"
    inside rm -r "$dropin"
    inside systemctl daemon-reload
    inside systemctl reset-failed "$unit" 2>/dev/null || true
}
heading "tav-agent@hostwatch.service: a failed start ends with status 1 and is restarted"
failed_start_check

heading "tavpeer without snmpd, then snmpd again"
inside systemctl stop snmpd
inside systemctl restart tavpeer
before=$(connects)
inside systemctl start hostwatch
until_true 30 connects_above "$before" || fail "no agent connected while snmpd was away"
echo "tavpeer $(inside systemctl is-active tavpeer) without snmpd; hostwatch connected"
inside systemctl start snmpd
until_true 60 walk_finds_hostwatch || fail "the subagent did not come back to snmpd"
echo "snmpd back: the walk answers again"

heading "trap mail to root while the peer is away, from the sandbox"
# hostwatch as tav-agent@hostwatch.service with the threshold 0, no peer: the
# trap goes to /bin/mail (from the library's Recommends) and on through the
# mail transport, from the unit's private /tmp.
mail_check() {
    local unit=tav-agent@hostwatch defaults=/etc/default/tav-agent-hostwatch mailed
    inside systemctl stop hostwatch tavpeer
    printf 'AGENT_OPTIONS="-i 1 -t 0"\n' >"$root$defaults"
    # The starts of the checks above count no more against the start limit.
    inside systemctl reset-failed "$unit"
    inside systemctl start "$unit"
    mailbox() { inside sh -c 'grep -l "^Trap-ID=1001" /var/mail/*' 2>/dev/null; }
    until_true 30 mailbox || fail "no trap mail reached a mailbox"
    mailed=$(mailbox | sed -n 1p)
    echo "$mailed: $(inside grep -c '^Trap-ID=1001' "$mailed") trap mails, subject \"$(inside grep -m1 '^Subject:' "$mailed" | cut -d' ' -f2-)\""
    # (Looked for inside: the booted root's /tmp is a tmpfs of its own.)
    no_mail_files() {
        [ -z "$(inside sh -c 'find /tmp/systemd-private-*-"$1".service-*/tmp -name "mail.*" 2>/dev/null' sh "$unit")" ]
    }
    until_true 5 no_mail_files || fail "a trap mail's file stayed in the unit's /tmp"
    inside systemctl stop "$unit"
    rm -f -- "$root$defaults"
    inside systemctl start tavpeer hostwatch
}
mail_check

heading "tavpeer.service without /opt/tarvos/brisa: five starts, then it stays failed"
start_limit_check() {
    local started log starts burst
    inside systemctl stop tavpeer
    rm -rf -- "$root/opt/tarvos/brisa"
    # The starts of the checks above count no more.
    inside systemctl reset-failed tavpeer
    started=$SECONDS
    inside systemctl start tavpeer || true
    gave_up() {
        [ "$(inside systemctl show -P ActiveState tavpeer)" = failed ] &&
            grep -q 'Start request repeated too quickly' <<<"$(inside journalctl --no-pager -o cat -u tavpeer \
                --since "-$((SECONDS - started + 5))s")"
    }
    until_true 90 gave_up || fail "tavpeer.service goes on restarting without its key path"
    log=$(inside journalctl --no-pager -o cat -u tavpeer --since "-$((SECONDS - started + 5))s")
    starts=$(grep -c 'does not exist' <<<"$log")
    burst=$(inside systemctl show -P StartLimitBurst tavpeer)
    echo "gave up after $((SECONDS - started)) s and $starts starts (StartLimitBurst=$burst)"
    [ "$starts" = "$burst" ] || fail "tavpeer.service started $starts times, not $burst"
    grep -m1 'does not exist' <<<"$log"
    inside systemd-tmpfiles --create tavcommon64.conf
    inside systemctl reset-failed tavpeer
    # hostwatch, which waited for the peer with a growing back-off, starts
    # again after it.
    inside systemctl restart tavpeer hostwatch
}
start_limit_check

heading "one upgrade of tavpeer and hostwatch: the peer restarts first"
# With hostwatch running, both packages upgraded in one apt run: hostwatch
# starts again after the new peer, not before the peer's restart (which would
# make it pause 30 s), and polls again within 5 s of the upgrade's end. It
# polls every 2 s here, so that a healthy poll always comes within the 5 s.
upgrade_check() {
    local file=/var/spool/tarvos/brisa/registry/hostwatch/memory defaults=/etc/default/tav-agent-hostwatch ended peer agent
    printf 'AGENT_OPTIONS="-i 2"\n' >"$root$defaults"
    inside systemctl restart hostwatch
    until_true 30 inside tavpeer ping "$(inside systemctl show -P MainPID hostwatch)" ||
        fail "hostwatch does not answer before the upgrade"
    inside sh -c 'apt-get install -y -q /var/tmp/tav-next/tavpeer_*.deb /var/tmp/tav-next/hostwatch_*.deb' >"$work/upgrade.log" 2>&1 ||
        { tail -n 30 "$work/upgrade.log" >&2; fail "the upgrade failed"; }
    ended=$(date +%s.%N)
    inside dpkg-query -W -f='${Package} ${Version}\n' tavpeer hostwatch | paste -sd ' '
    polled() { awk -v t="$(inside stat -c %.9Y "$file")" -v e="$ended" 'BEGIN { exit !(t > e) }'; }
    until_true 40 polled || fail "hostwatch did not poll within 40 s of the upgrade"
    awk -v t="$(inside stat -c %.9Y "$file")" -v e="$ended" 'BEGIN { printf "the next poll %.2f s after the upgrade ended\n", t - e }'
    awk -v t="$(inside stat -c %.9Y "$file")" -v e="$ended" 'BEGIN { exit !(t - e < 5) }' ||
        fail "hostwatch's next poll came 5 s or more after the upgrade"
    peer=$(inside systemctl show -P ExecMainStartTimestampMonotonic tavpeer)
    agent=$(inside systemctl show -P ExecMainStartTimestampMonotonic hostwatch)
    echo "tavpeer started $(((agent - peer) / 1000)) ms before hostwatch"
    [ "$peer" -lt "$agent" ] || fail "hostwatch started before tavpeer"
    until_true 30 inside tavpeer ping "$(inside systemctl show -P MainPID hostwatch)" ||
        fail "hostwatch does not answer the new peer"
    rm -f -- "$root$defaults"
}
upgrade_check

heading "purge"
# Nothing of the packages' stays, nor what their programs left (hostwatch's
# registry files after it was killed); an agent of another package keeps its
# registry files, and the directories above them.
purge_check() {
    local other=/var/spool/tarvos/brisa/registry/otheragent/object left=() path kept
    [ -e "$root/var/lib/tavpeer/cert_indexes" ] || fail "tavpeer keeps no Net-SNMP files in /var/lib/tavpeer"
    inside systemctl kill --kill-who=main --signal=SIGKILL hostwatch
    inside systemctl stop hostwatch
    [ -e "$root/var/spool/tarvos/brisa/registry/hostwatch/memory" ] || fail "the killed hostwatch left no files"
    mkdir -p "$(dirname "$root$other")"
    echo "another package's agent" >"$root$other"
    inside apt-get purge -y -q libtavcommon64-1 libtavcommon64-common libtavcommon64-dev tavpeer hostwatch \
        >"$work/purge.log" 2>&1 || { tail -n 30 "$work/purge.log" >&2; fail "the purge failed"; }
    for path in /opt/tarvos /var/spool/tarvos/brisa/registry/hostwatch /var/lib/tavpeer /run/tavcommon64 \
        /usr/share/tavcommon64 /etc/systemd/system/multi-user.target.wants/tavpeer.service \
        /etc/systemd/system/multi-user.target.wants/hostwatch.service; do
        [ ! -e "$root$path" ] && [ ! -L "$root$path" ] || left+=("$path")
    done
    [ ${#left[@]} = 0 ] || fail "the purge left ${left[*]}: $(cd "$root" && find "${left[@]#/}" | paste -sd ' ')"
    kept=$(cd "$root" && find var/spool/tarvos | sort | paste -sd ' ')
    [ "$kept" = "var/spool/tarvos var/spool/tarvos/brisa var/spool/tarvos/brisa/registry var/spool/tarvos/brisa/registry/otheragent ${other#/}" ] ||
        fail "the purge should keep another agent's file and no more: $kept"
    echo "purged: nothing of the packages left; another agent's $other kept"
}
purge_check

heading "power off"
inside systemctl poweroff || true
wait "$boot_pid" || true
boot_pid=""

heading "piuparts"
# Its status comes from the file the job writes: by now the job's number
# may have been given to another process.
wait "$piuparts_pid" 2>/dev/null || true
piuparts_pid=""
piuparts_status=$(cat "$work/piuparts/status" 2>/dev/null || echo "unknown: the job did not finish")
cat "$work/piuparts/job.log"
grep -E ' (INFO|ERROR): (PASS|FAIL)' "$work/piuparts/piuparts.log" | sed 's/^[0-9.ms]* //' || true
if [ "$piuparts_status" != 0 ]; then
    { grep -A 30 'ERROR: FAIL' "$work/piuparts/piuparts.log" | grep -v ' DEBUG: ' | sed -n 1,40p >&2; } || true
    tail -n 20 "$work/piuparts/piuparts.log" >&2 || true
    echo "package: piuparts failed (status $piuparts_status)" >&2
    exit 1
fi
echo "piuparts passed, in $((SECONDS - piuparts_start)) s"
echo "all checks passed"
