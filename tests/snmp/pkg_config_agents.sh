#!/bin/bash
# Agents build with tavcommon64.pc alone, without Net-SNMP's development
# files in sight (the library does not link Net-SNMP), and an agent that links
# Net-SNMP itself builds by naming it beside: pkg-config tavcommon64 netsnmp.
#   pkg_config_agents.sh SOURCE_DIR INCLUDE_DIR BUILD_DIR [CFLAGS...]
set -euo pipefail
src=$1 include=$2 build=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pkg-config's output is split into words: the places are handed over as
# links in the scratch directory, so that the tree may lie under a path with a blank.
ln -s "$include" "$work/include"
ln -s "$build" "$work/lib"
places=(--define-variable=includedir="$work/include" --define-variable=libdir="$work/lib")

flags=$(PKG_CONFIG_LIBDIR=$build pkg-config "${places[@]}" --cflags --libs tavcommon64)
case "$flags" in *netsnmp*) echo "tavcommon64.pc brings Net-SNMP: $flags" >&2; exit 1 ;; esac
# shellcheck disable=SC2086
cc "$@" -o "$work/plain" "$src/plain_agent.c" $flags

flags=$(PKG_CONFIG_PATH=$build pkg-config "${places[@]}" --cflags --libs tavcommon64 netsnmp)
# shellcheck disable=SC2086
cc "$@" -o "$work/own" "$src/own_netsnmp_agent.c" $flags
echo "agents build with and without Net-SNMP"
