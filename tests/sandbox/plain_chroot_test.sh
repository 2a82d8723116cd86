#!/bin/bash
# In a plain chroot, where / is not a mount point, the sandbox cannot make its
# mounts private: it says so in one line with the remedy, and fails.
#   plain_chroot_test.sh SANDBOX
set -euo pipefail
sandbox=$1
top=$(mktemp -d /tmp/tavchroot.XXXXXX)
trap 'rmdir "$top"' EXIT
# A root of the system's /usr on a directory inside a tmpfs (so not a mount
# point itself), in a mount namespace that ends with the test.
unshare --mount --propagation private bash -c '
    set -euo pipefail
    top=$1 sandbox=$2
    mount -t tmpfs tmpfs "$top"
    root=$top/root
    mkdir -p "$root/usr" "$root/tmp" "$root/dev"
    mount --rbind /usr "$root/usr"
    touch "$root/dev/null"
    mount --bind /dev/null "$root/dev/null"
    for link in bin sbin lib lib64; do [ ! -L "/$link" ] || ln -s "$(readlink "/$link")" "$root/$link"; done
    cp "$sandbox" "$root/tav-sandbox"
    status=0
    said=$(chroot "$root" /tav-sandbox true 2>&1) || status=$?
    printf "%s\n" "$said"
    [ "$status" -eq 1 ] && [ "$(printf "%s\n" "$said" | wc -l)" -eq 1 ] &&
        [[ "$said" == "tav-sandbox: / is not a mount point (a plain chroot?): bind the root onto itself"* ]] &&
        [[ "$said" == *"mount --bind / /"* ]]
' check "$top" "$sandbox"
echo "in a plain chroot the sandbox says in one line that / must be a mount point"
