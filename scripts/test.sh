#!/bin/bash
# Builds the library and runs the whole test suite twice: a normal build, and a
# build under AddressSanitizer and UndefinedBehaviorSanitizer that fails on any
# report. Then builds the fuzz targets with clang and runs them for a bounded
# time (FUZZ_SECONDS in all, 60 by default), failing on any crash. Then builds
# the Debian packages in a clean clone, checks them with lintian, and tries
# them in a fresh Debian 12 root (scripts/package.sh --install, about three
# minutes on two cores; TAV_ROOT_FROM names a pristine root to copy instead of
# bootstrapping one); "package" builds and checks them without the root.
# Run as root (the tests use private namespaces).
#   scripts/test.sh [normal|sanitize|fuzz|package|install]...
#   (default: normal sanitize fuzz install)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(normal sanitize fuzz install)
jobs=$(nproc)

# The code keeps the style of .clang-format; a change that does not fails here.
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=98

# Runs every fuzz target the build lists, each on its own corpus seeded by
# seeds_NAME when the build has one.
run_fuzzers() {
    local dir=$1 names name target seconds
    cmake --build "$dir" -j "$jobs" --target fuzz_targets
    mapfile -t names <"$dir/tests/fuzz/fuzz_targets.txt"
    seconds=$(( ${FUZZ_SECONDS:-60} / ${#names[@]} ))
    [ "$seconds" -gt 0 ] || seconds=1
    mkdir -p "$dir/artifacts"
    for name in "${names[@]}"; do
        target=$dir/tests/fuzz/fuzz_$name
        echo "=== fuzz $name (${seconds}s)"
        mkdir -p "$dir/corpus/$name"
        [ ! -x "$dir/tests/fuzz/seeds_$name" ] || "$dir/tests/fuzz/seeds_$name" "$dir/corpus/$name"
        "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$dir/artifacts/$name-" "$dir/corpus/$name" 2>"$dir/fuzz_$name.log" \
            || { tail -n 60 "$dir/fuzz_$name.log" >&2; echo "fuzz $name failed" >&2; exit 1; }
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$dir/fuzz_$name.log" || true
    done
}

for variant in "${variants[@]}"; do
    case "$variant" in
        package) bash scripts/package.sh; continue ;;
        install) bash scripts/package.sh --install ${TAV_ROOT_FROM:+--root-from "$TAV_ROOT_FROM"}; continue ;;
        normal) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_BUILD_BENCH=OFF) ;;
        fuzz) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                     -DTAV_BUILD_FUZZ=ON -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF) ;;
        *) echo "unknown variant $variant" >&2; exit 2 ;;
    esac
    dir=build/$variant
    echo "=== $variant build"
    cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
    if [ "$variant" = fuzz ]; then
        run_fuzzers "$dir"
        continue
    fi
    cmake --build "$dir" -j "$jobs"
    if [ "$variant" = normal ]; then
        echo "=== abi"
        bash scripts/abi.sh check "$dir/libtavcommon64.so.1"
    fi
    echo "=== $variant tests"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
done
