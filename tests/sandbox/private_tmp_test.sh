#!/bin/bash
# The sandbox's /tmp: what the host's /tmp holds stays out, but for the tree
# the command runs in, which stays readable, and nothing written there
# reaches the host.
#   private_tmp_test.sh SANDBOX
set -euo pipefail
sandbox=$1
left=$(mktemp /tmp/tavleft.XXXXXX)   # as an earlier program leaves a file
tree=$(mktemp -d /tmp/tavtree.XXXXXX)  # as a clone under /tmp
trap 'rm -rf "$left" "$tree"' EXIT
echo built >"$tree/file"
cd "$tree"
# Nor is the host's /tmp reachable elsewhere in the sandbox (under /run, where
# the sandbox keeps its own mounts).
"$sandbox" -- bash -c "[ ! -e '$left' ] && [ \"\$(cat file)\" = built ] && echo changed >file && touch new &&
    [ -z \"\$(find /run -name '${left##*/}' 2>/dev/null)\" ]"
[ "$(cat file)" = built ] && [ ! -e new ]
echo "the sandbox's /tmp keeps the host's leftovers out and the working tree private"
