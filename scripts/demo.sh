#!/bin/bash
# The main job: installs what is missing, builds the library, installs it into
# a local prefix (_install/), builds a small C program against the installed
# header and pkg-config file, and runs it. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

prefix=$PWD/_install
build=build/demo
echo "=== building and installing into $prefix"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build"
cmake --install "$build" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig

echo "=== building a program against the installed library"
echo "cc examples/tour/tour.c $(pkg-config --cflags --libs tavcommon64)"
cc -std=c99 -Wall -Wextra -o "$build/tour" examples/tour/tour.c $(pkg-config --cflags --libs tavcommon64) \
   -Wl,-rpath,"$prefix/lib"

echo "=== running it"
"$build/tour"
