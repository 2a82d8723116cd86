#!/bin/bash
# The main job. Run as root on Debian 12:
#   sudo bash scripts/demo.sh
# Installs what is missing, builds the library, tavpeer and the example agent
# hostwatch, installs them into ./_install, builds programs against the
# installed header and pkg-config file, then runs the demo in a private
# sandbox: snmpd and snmptrapd on the loopback, tavpeer serve --agentx and
# hostwatch, the registry objects (tavpeer dump, then snmpwalk through snmpd),
# an snmpset of the load threshold, the trap it causes as tavpeer and
# snmptrapd print it, and a clean shutdown.
set -euo pipefail
cd "$(dirname "$0")/.."

heading() { printf '\n===== %s\n' "$*"; }

# Waits (up to $3 seconds) until file $2 exists and has a line containing $1
# after its first $4 lines, and prints that line.
wait_for() {
    local text=$1 file=$2 limit=$3 skip=${4:-0} i line
    for ((i = 0; i < limit * 10; i++)); do
        line=
        [ ! -e "$file" ] || line=$(tail -n +"$((skip + 1))" "$file" | grep -m1 -F -- "$text" || true)
        if [ -n "$line" ]; then
            printf '%s\n' "$line"
            return 0
        fi
        sleep 0.1
    done
    echo "demo: no \"$text\" in $file within $limit s" >&2
    [ ! -e "$file" ] || cat "$file" >&2
    return 1
}

if [ "${1:-}" = --inside ]; then
    # Inside the sandbox: private queue namespace, /var, /tmp and /opt.
    prefix=$2 hostwatch=$3
    tavpeer=$prefix/bin/tavpeer
    work=$(mktemp -d /tmp/demo.XXXXXX)
    start=$SECONDS

    heading "Starting snmpd (AgentX master, loopback only) and snmptrapd"
    mibs=(-M "+$prefix/share/snmp/mibs" -m TAV-REGISTRY-MIB)
    export MIBS=   # only the registry MIB: Debian ships without the IETF MIBs
    printf '%s\n' "master agentx" "agentXSocket $work/agentx" "rocommunity public 127.0.0.1" \
        "rwcommunity private 127.0.0.1" "trap2sink 127.0.0.1:1162 public" >"$work/snmpd.conf"
    echo "authCommunity log public" >"$work/snmptrapd.conf"
    snmpd -f -C -c "$work/snmpd.conf" -Lf "$work/snmpd.log" udp:127.0.0.1:1161 &
    snmpd=$!
    snmptrapd -f -C -c "$work/snmptrapd.conf" -Lf "$work/traps.log" "${mibs[@]}" udp:127.0.0.1:1162 &
    trapd=$!
    wait_for "NET-SNMP version" "$work/traps.log" 5

    heading "Starting the peer: tavpeer serve --agentx $work/agentx"
    "$tavpeer" serve --agentx "$work/agentx" >"$work/peer.log" 2>&1 &
    peer=$!
    wait_for "ready queue=" "$work/peer.log" 5
    wait_for "AgentX subagent connected" "$work/peer.log" 10

    heading "Installing the example MIB version file: /opt/tarvos/bedrock/etc/tavobjects.mibver"
    install -m 0644 "$prefix/share/tavcommon64/tavobjects.mibver" /opt/tarvos/bedrock/etc/
    cat /opt/tarvos/bedrock/etc/tavobjects.mibver

    heading "Starting the agent: hostwatch -f -i 2 (poll every 2 s)"
    "$hostwatch" -f -i 2 >"$work/agent.log" 2>&1 &
    agent=$!
    wait_for "connect pid=$agent" "$work/peer.log" 10
    echo "\$ tavpeer ping $agent"
    "$tavpeer" ping "$agent"

    heading "The registry objects: tavpeer dump"
    # Every object but the per-processor ones after cpu.1, which look alike.
    "$tavpeer" dump | awk '
        /^object hostwatch\/cpu\./ { n = $2; sub(/.*cpu\./, "", n); hide = (n + 0 > 1); if (hide) hidden++ }
        /^object/ && !/hostwatch\/cpu\./ { hide = 0 }
        /^[0-9]+ objects/ { hide = 0; if (hidden) printf "(%d more per-processor objects, cpu.2 on, alike)\n", hidden }
        !hide'

    heading "The same objects through snmpd: snmpwalk, hostwatch/system and hostwatch/load"
    echo "\$ snmpwalk -v2c -c public -M +$prefix/share/snmp/mibs -m TAV-REGISTRY-MIB 127.0.0.1:1161 tavRegItemTable"
    snmpwalk -v2c -c public "${mibs[@]}" 127.0.0.1:1161 TAV-REGISTRY-MIB::tavRegItemTable |
        grep -E '"hostwatch/(load|system)"' | grep -vE 'tavRegItem(Access|State|Mailbox)'

    heading "An snmpset through snmpd and tavpeer: load threshold := 0.00"
    seen=$(wc -l <"$work/peer.log")
    echo "\$ snmpset -v2c -c private ... 'tavRegItemUnsigned.\"hostwatch/load\".5' u 0"
    snmpset -v2c -c private "${mibs[@]}" 127.0.0.1:1161 'TAV-REGISTRY-MIB::tavRegItemUnsigned."hostwatch/load".5' u 0
    "$tavpeer" dump hostwatch/load | grep -E '^object|threshold'

    heading "The trap that follows, as tavpeer serve printed it"
    wait_for "trap pid=$agent" "$work/peer.log" 10 "$seen"

    heading "The same trap as an SNMPv2 notification, as snmptrapd printed it"
    wait_for "tavRegNotifications" "$work/traps.log" 10 >/dev/null
    sed -n '/tavRegNotifications/,$p' "$work/traps.log" | tr '\t' '\n'

    heading "Clean shutdown: SIGTERM to hostwatch, then stop the peer"
    kill -TERM "$agent"
    status=0
    wait "$agent" || status=$?
    echo "hostwatch exited with status $status"
    wait_for "disconnect pid=$agent" "$work/peer.log" 5
    kill -TERM "$peer"
    peer_status=0
    wait "$peer" || peer_status=$?
    echo "tavpeer serve exited with status $peer_status"
    kill -TERM "$snmpd" "$trapd"
    wait "$snmpd" "$trapd" || true
    echo "registry files left: $(find /var/spool/tarvos/brisa/registry -type f | wc -l)"

    heading "The peer's output"
    cat "$work/peer.log"
    heading "The agent's log"
    cat "$work/agent.log"
    heading "Demo finished in $((SECONDS - start)) s"
    [ "$status" -eq 0 ] && [ "$peer_status" -eq 0 ]
    exit
fi

bash scripts/install-deps.sh
root=$PWD
prefix=$root/_install
build=build/demo

heading "Building the library, tavpeer and hostwatch"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build"

heading "Installing into $prefix"
cmake --install "$build" | sed "s|$root/||"

heading "Building programs against the installed header and pkg-config file"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs tavcommon64)
echo "cc -std=c99 examples/hostwatch/hostwatch.c $flags"
mkdir -p "$build/installed"
cc -std=c99 -Wall -Wextra -O2 -o "$build/installed/hostwatch" examples/hostwatch/hostwatch.c $flags \
   -Wl,-rpath,"$prefix/lib"
echo "cc -std=c99 examples/tour/tour.c $flags"
cc -std=c99 -Wall -Wextra -o "$build/tour" examples/tour/tour.c $flags -Wl,-rpath,"$prefix/lib"
"$build/tour"

heading "The demo, in a private sandbox (tests/sandbox/tav-sandbox)"
exec tests/sandbox/tav-sandbox --net bash "$root/scripts/demo.sh" --inside "$prefix" "$root/$build/installed/hostwatch"
