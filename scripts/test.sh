#!/bin/bash
# Builds the library and runs the whole test suite twice: a normal build, and a
# build under AddressSanitizer and UndefinedBehaviorSanitizer that fails on any
# report. Run as root (the tests use private namespaces).
#   scripts/test.sh [normal|sanitize]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(normal sanitize)
jobs=$(nproc)

export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=98

for variant in "${variants[@]}"; do
    case "$variant" in
        normal) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_BUILD_BENCH=OFF) ;;
        *) echo "unknown variant $variant" >&2; exit 2 ;;
    esac
    dir=build/$variant
    echo "=== $variant build"
    cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "=== $variant tests"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
done
