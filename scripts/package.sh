#!/bin/bash
# Builds the Debian packages in a clean clone of this repository, checks them
# with lintian and their systemd units with systemd-analyze, and keeps them in
# build/packages (or --out DIR). With --install it then installs them into a
# fresh Debian 12 root, boots that root with systemd-nspawn and runs, from the
# installed packages only: tavpeer and hostwatch by their units, tavpeer dump
# of hostwatch's objects, an snmpwalk of them through the installed snmpd, the
# template tav-agent@.service, a restart after a crash, and tavpeer without
# snmpd. Run as root on Debian 12.
#   scripts/package.sh [--install [--root-from DIR]] [--out DIR]
#     --root-from DIR  copy this pristine bookworm minbase root (it is never
#                      changed) instead of bootstrapping one with debootstrap
# The clone holds what git tracks: HEAD, or the working tree's changes to
# tracked files when there are some (git stash create); untracked files are
# left out, as a fresh clone would lack them.
set -euo pipefail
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
[ $install = 0 ] || tools+=(systemd-container debootstrap)
bash scripts/install-deps.sh "${tools[@]}"

heading() { printf '=== %s\n' "$*"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tav-package.XXXXXX")
root=$work/root
boot_pid=""

# The container is stopped and every mount under the root undone before the
# work directory goes; nothing mounted is ever removed.
cleanup() {
    if [ -n "$boot_pid" ] && kill -0 "$boot_pid" 2>/dev/null; then
        kill -TERM "$boot_pid" 2>/dev/null || true
        wait "$boot_pid" 2>/dev/null || true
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

mkdir -p "$out"
rm -f -- "$out"/*.deb "$out"/*.changes
cp -- "$work"/*.deb "$work"/*.changes "$out"/
echo "packages in $out"
[ $install = 1 ] || exit 0

# ---- a fresh Debian 12 root
start=$SECONDS
if [ -n "$root_from" ]; then
    heading "root: a copy of $root_from"
    cp -a -- "$root_from" "$root"
else
    mirror=$(debian_mirror)
    heading "root: debootstrap bookworm minbase from $mirror"
    debootstrap --variant=minbase --include=ca-certificates bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 30 "$work/debootstrap.log" >&2
        exit 1
    }
fi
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
# systemd to boot the root, man-db to look the pages up, snmpd and snmp for
# the walk, pkgconf for the development package.
in_root apt-get install -y -q systemd systemd-sysv dbus man-db snmpd snmp pkgconf >>"$work/apt.log" 2>&1
in_root sh -c 'apt-get install -y -q /tmp/tav-debs/*.deb' >>"$work/apt.log" 2>&1 || { tail -n 40 "$work/apt.log" >&2; exit 1; }
in_root dpkg-query -W -f='${Package} ${Version}\n' libtavcommon64-1 libtavcommon64-dev libtavcommon64-common tavpeer \
    hostwatch libsnmp40
echo "pkg-config --cflags --libs tavcommon64: $(in_root pkg-config --cflags --libs tavcommon64)"
umount "$root/dev" "$root/proc"
echo "installed in $((SECONDS - start)) s"

# The directories as the tmpfiles.d entry leaves them: root's, no write for
# group or others.
check_directories() {
    local dir line
    for dir in /opt/tarvos/brisa /var/spool/tarvos/brisa/registry; do
        line=$(stat -c '%U:%G %a' "$root$dir" 2>/dev/null) || { echo "package: $dir is missing ($1)" >&2; exit 1; }
        [ "$line" = "root:root 755" ] || { echo "package: $dir is $line ($1)" >&2; exit 1; }
        echo "$dir: $line ($1)"
    done
}
check_directories "made on installation"
rm -rf -- "$root/opt/tarvos" "$root/var/spool/tarvos"

# snmpd answers a community of its own for the registry module; the rest of
# its configuration is the package's.
printf '%s\n' "rocommunity tavwalk 127.0.0.1 .1.3.6.1.4.1.9047.1000" >"$root/etc/snmp/snmpd.conf.d/tavtest.conf"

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
systemd-nspawn -D "$root" --register=no --keep-unit --private-network -b -M tavpackage >"$work/boot.log" 2>&1 </dev/null &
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
walk() { inside snmpwalk -v2c -c tavwalk -m TAV-REGISTRY-MIB 127.0.0.1 tavRegItemTable; }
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

heading "distro-id.sh, as the library runs it"
inside distro-id.sh | paste -sd ';'

heading "tavpeer dump /var/spool/tarvos/brisa/registry/hostwatch"
until_true 30 inside test -s /var/spool/tarvos/brisa/registry/hostwatch/memory || fail "no registry files"
inside tavpeer dump /var/spool/tarvos/brisa/registry/hostwatch >"$work/dump.txt"
grep -A 8 '^object hostwatch/load ' "$work/dump.txt"
tail -n 1 "$work/dump.txt"
grep -q '^object hostwatch/load ' "$work/dump.txt" || fail "the dump has no hostwatch/load"

heading "snmpwalk of tavRegItemTable through snmpd"
until_true 30 walk_finds_hostwatch || fail "snmpwalk does not show hostwatch's objects"
walk >"$work/walk.txt"
grep -F '"hostwatch/load"' "$work/walk.txt" | grep -E 'tavRegItem(Name|Unsigned)\.'

heading "prometheus-snmp-exporter: one scrape with /usr/share/tavpeer/prometheus/snmp.yml"
# The module as an operator adds it: a copy with the community this snmpd
# answers, for an exporter of its own (the exporter's HTTP, through bash).
scrape() {
    inside bash -c 'exec 3<>/dev/tcp/127.0.0.1/9117 &&
        printf "GET /snmp?module=tav_registry&target=127.0.0.1 HTTP/1.0\r\n\r\n" >&3 && cat <&3'
}
scrape_finds_hostwatch() { scrape | grep -q '^tavRegAgentAnswering{.*hostwatch/load.*} 1$'; }
inside sh -c 'sed "s/community: public/community: tavwalk/" /usr/share/tavpeer/prometheus/snmp.yml >/run/tav-scrape.yml'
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

heading "power off"
inside systemctl poweroff || true
wait "$boot_pid" || true
boot_pid=""
echo "all checks passed"
