#!/bin/bash
# A new user's first hour, checked on a freshly bootstrapped Debian 12 root:
# a minbase root with git, ca-certificates and sudo, / a mount point, the
# committed tree cloned into /root (mode 0700), then, as root at the top of the
# clone, every shell block of README.md and tools/tavpeer/README.md in the
# order given, the two commands at the top of the README included. Run as root
# on a Debian machine (it installs debootstrap if it is missing):
#   scripts/fresh-root-check.sh [--cache DIR] [--rev REV] [--keep]
#     --cache DIR  copy the root from DIR (cp -a), bootstrapping DIR first if
#                  it holds no root yet; without it the root is bootstrapped
#                  afresh for this run
#     --rev REV    the revision to clone (default HEAD)
#     --keep       leave the root (under /var/tmp) for a look afterwards
#
# Each README block runs like one pasted into a new terminal: a fresh root
# shell at the top of the clone, which must end with status 0. HTML comments
# in the READMEs, invisible when rendered, say what a reader does around a
# block, in order:
#   <!-- check: save as FILE -->     the next block is a file to save, not commands
#   <!-- check: background NAME -->  the next block keeps running (a terminal of
#                                    its own); its output goes to NAME's log
#   <!-- check: stop NAME -->        Ctrl-C in that terminal; it must end with 0
#   <!-- check: wait for "TEXT" in NAME -->
#                                    wait until NAME's output shows TEXT
# Items after a background or save in the same comment come after the next
# block has started. What still runs at the end is stopped as by Ctrl-C.
#
# The chroot shares the host's network (apt-get needs it) but has its own
# mounts and System V IPC; daemons that packages would start at installation
# are held off with policy-rc.d, as usual in a chroot.
set -euo pipefail

clone_dir=/root/libtavcommon64
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

note() { printf '\n##### %s (%s)\n' "$*" "$(date +%T)"; }
fail() { echo "fresh-root-check: $*" >&2; exit 1; }

# ---- inside the fresh root ------------------------------------------------

declare -A pgid=() logs=()
order=()
logdir=/root/readme-check

# Waits until NAME's log shows TEXT.
wait_for() {
    local text=$1 name=$2 i
    [ -n "${logs[$name]:-}" ] || fail "nothing runs as $name"
    for ((i = 0; i < 900; i++)); do
        if grep -qF -- "$text" "${logs[$name]}"; then
            grep -F -- "$text" "${logs[$name]}" | head -n 1
            return 0
        fi
        sleep 0.1
    done
    cat "${logs[$name]}" >&2
    fail "no \"$text\" from $name within 90 s"
}

# Ctrl-C in NAME's terminal: SIGINT to its process group; it must end with 0.
stop() {
    local name=$1 group=${pgid[$1]:-} i status=0
    [ -n "$group" ] || fail "nothing runs as $name"
    kill -INT -- "-$group" 2>/dev/null || true
    wait "$group" || status=$?
    unset "pgid[$name]"
    echo "$name ended with status $status"
    [ "$status" -eq 0 ] || { cat "${logs[$name]}" >&2; fail "$name ended with status $status"; }
}

# Runs one block as pasted into a new terminal: in the background as NAME, or
# to its end, which must be status 0.
run_block() {
    local block=$1 background=$2 log
    printf '%s\n' "$block" | sed 's/^/  | /'
    if [ -n "$background" ]; then
        log=$logdir/$background.log
        : >"$log"
        setsid bash -c "$block" >"$log" 2>&1 &
        pgid[$background]=$!
        logs[$background]=$log
        [[ " ${order[*]} " == *" $background "* ]] || order+=("$background")
        echo "(running in the background as $background, pid $!)"
    else
        bash -e -c "$block" || fail "the block above ended with status $?"
    fi
}

# Every shell block of one README, with its check comments.
run_readme() {
    local file=$1 line in_block=0 kind= block= background= save= deferred=() item rest
    note "$file"
    while IFS= read -r line || [ -n "$line" ]; do
        if [ "$in_block" = 1 ]; then
            if [ "$line" = '```' ]; then
                in_block=0
                if [ -n "$save" ]; then
                    printf '%s' "$block" >"$save"
                    echo "(saved the $kind block as $save)"
                elif [ "$kind" = sh ]; then
                    run_block "$block" "$background"
                fi
                for item in "${deferred[@]}"; do check_item "$item"; done
                background= save= deferred=()
            else
                block+="$line"$'\n'
            fi
            continue
        fi
        case "$line" in
            '```'*)
                in_block=1 kind=${line#\`\`\`} block= ;;
            '<!-- check: '*' -->')
                rest=${line#'<!-- check: '}
                rest=${rest%' -->'}
                local later=0
                while [ -n "$rest" ]; do
                    item=${rest%%;*}
                    [ "$item" = "$rest" ] && rest= || rest=${rest#*; }
                    case "$item" in
                        'background '*) background=${item#background }; later=1 ;;
                        'save as '*) save=${item#save as }; later=1 ;;
                        *) if [ "$later" = 1 ]; then deferred+=("$item"); else check_item "$item"; fi ;;
                    esac
                done ;;
        esac
    done <"$file"
}

check_item() {
    local item=$1 text name
    case "$item" in
        'stop '*) stop "${item#stop }" ;;
        'wait for "'*'" in '*)
            text=${item#wait for \"}
            name=${text##*\" in }
            text=${text%\" in *}
            wait_for "$text" "$name" ;;
        *) fail "unknown check: $item" ;;
    esac
}

inside() {
    cd "$clone_dir"
    mkdir -p "$logdir"
    run_readme README.md
    run_readme tools/tavpeer/README.md
    note "Ctrl-C in the terminals still running"
    local i
    for ((i = ${#order[@]} - 1; i >= 0; i--)); do
        [ -z "${pgid[${order[$i]}]:-}" ] || stop "${order[$i]}"
    done
    note "every command of README.md and tools/tavpeer/README.md worked"
}

if [ "${1:-}" = --inside ]; then
    inside
    exit
fi

# ---- on the host ------------------------------------------------------------

cache= rev=HEAD keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --cache) cache=$2; shift ;;
        --rev) rev=$2; shift ;;
        --keep) keep=1 ;;
        *) fail "usage: $0 [--cache DIR] [--rev REV] [--keep]" ;;
    esac
    shift
done
[ "$(id -u)" = 0 ] || fail "run it as root"
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "$rev^{commit}")

# The Debian archive the host's apt uses, for debootstrap.
. "$repo/scripts/debian-mirror.sh"

bootstrap() {
    local dir=$1
    command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null; }
    note "debootstrap --variant=minbase --include=git,ca-certificates,sudo bookworm $dir $(debian_mirror)"
    debootstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$dir" "$(debian_mirror)" >/dev/null
}

root=$(mktemp -d /var/tmp/fresh-root.XXXXXX)
trap '[ "$keep" = 1 ] && echo "the root is kept at $root" || rm -rf --one-file-system "$root"' EXIT
if [ -n "$cache" ]; then
    [ -x "$cache/usr/bin/git" ] || bootstrap "$cache"
    note "cp -a $cache $root"
    rmdir "$root"
    cp -a "$cache" "$root"
else
    bootstrap "$root"
fi

note "git clone into $clone_dir (commit $commit)"
git clone -q "$repo" "$root$clone_dir"
git -C "$root$clone_dir" checkout -q --detach "$commit"
ls -ld "$root/root"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

# The root as a mount point of its own, /proc, /sys and /dev bound in, all in
# a mount namespace that ends with this script; then the READMEs as root.
status=0
unshare --mount --ipc --propagation private bash -c '
    set -e
    root=$1 clone=$2 path=$3
    mount --bind "$root" "$root"
    for dir in proc sys dev; do mount --rbind "/$dir" "$root/$dir"; done
    status=0
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb PATH="$path" \
        bash "$clone/scripts/fresh-root-check.sh" --inside || status=$?
    # Whatever the run left behind in the root, by process id.
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null || true
    done
    exit "$status"
' check "$root" "$clone_dir" "$path" || status=$?
note "fresh-root check: $([ "$status" = 0 ] && echo passed || echo "FAILED (status $status)")"
exit "$status"
