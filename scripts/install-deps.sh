#!/bin/bash
# Installs, as root on Debian 12, the packages that building, testing and the
# demo need, and the further packages named as arguments; does nothing when
# they are all present.
#   scripts/install-deps.sh [PACKAGE]...
set -euo pipefail
packages=("$@" build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsnmp-dev snmpd snmp snmptrapd clang libclang-rt-14-dev util-linux iproute2 procps clang-format
          scdoc man-db groff-base abigail-tools prometheus-snmp-exporter smitools)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
