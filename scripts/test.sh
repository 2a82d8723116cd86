#!/bin/bash
# The test command. Runs these stages in this order, each to its end even when
# an earlier one failed, reports each, and exits non-zero if any failed:
#   format    every C and C++ file keeps the style of .clang-format
#   normal    RelWithDebInfo build, its ABI against abi/ (scripts/abi.sh), the
#             whole suite
#   sanitize  Debug build under AddressSanitizer and UndefinedBehaviorSanitizer,
#             the whole suite; any report fails it
#   tsan      ThreadSanitizer build of what runs threads (the threaded test
#             peer, tavpeer serve --agentx), the tests labelled threads
#   release   the Release build that scripts/demo.sh makes (library, tools,
#             examples)
#   fuzz      the fuzz targets, built with clang, for FUZZ_SECONDS in all (60
#             by default); the corpus is kept in build/fuzz/corpus between runs
#   install   the Debian packages built in a clean clone, checked with lintian
#             and tried in a fresh Debian 12 root (scripts/package.sh --install,
#             about three minutes on two cores; TAV_ROOT_FROM names a pristine
#             root to copy instead of bootstrapping one)
# and, when named: package  the packages built and checked, without the root.
# Every build fails on any compiler warning (TAV_WERROR). Run as root (the
# tests use private namespaces).
#   scripts/test.sh [STAGE]...   (default: all of them; format runs in every run)
# A stage is a function stage_NAME; all_stages lists those a run without names runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

all_stages=(format normal sanitize tsan release fuzz install)
jobs=$(nproc)

export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=98
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=97

# Configures build/NAME with the given options on top of the common ones.
configure() {
    local name=$1
    shift
    cmake -S . -B "build/$name" -G Ninja -DTAV_WERROR=ON "$@" >/dev/null
}

# The tests need the sandbox; when it cannot start, its own one line says why.
sandbox_works() {
    tests/sandbox/tav-sandbox true
}

stage_format() {
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

stage_normal() {
    configure normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/normal -j "$jobs"
    bash scripts/abi.sh check build/normal/libtavcommon64.so.1
    sandbox_works
    (cd build/normal && ctest --output-on-failure -j "$jobs" --timeout 300)
}

stage_sanitize() {
    configure sanitize -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_BUILD_BENCH=OFF
    cmake --build build/sanitize -j "$jobs"
    sandbox_works
    (cd build/sanitize && ctest --output-on-failure -j "$jobs" --timeout 300)
}

stage_tsan() {
    configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_TSAN=ON -DTAV_BUILD_BENCH=OFF
    cmake --build build/tsan -j "$jobs" --target threaded_tests
    sandbox_works
    (cd build/tsan && ctest --output-on-failure -j "$jobs" --timeout 300 -L threads)
}

stage_release() {
    configure release -DCMAKE_BUILD_TYPE=Release -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF
    cmake --build build/release -j "$jobs"
}

stage_package() {
    bash scripts/package.sh
}

stage_install() {
    bash scripts/package.sh --install ${TAV_ROOT_FROM:+--root-from "$TAV_ROOT_FROM"}
}

# Runs every fuzz target the build lists (a name, the longest input it tries
# and any libFuzzer options of its own, a line each), each on its own corpus
# (seeded by seeds_NAME when the build has one, and grown by earlier runs).
stage_fuzz() {
    local dir=build/fuzz lines line name max_len more options target seconds failed=()
    configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTAV_BUILD_FUZZ=ON -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF
    cmake --build "$dir" -j "$jobs" --target fuzz_targets
    mapfile -t lines <"$dir/tests/fuzz/fuzz_targets.txt"
    seconds=$((${FUZZ_SECONDS:-60} / ${#lines[@]}))
    [ "$seconds" -gt 0 ] || seconds=1
    mkdir -p "$dir/artifacts"
    for line in "${lines[@]}"; do
        read -r name max_len more <<<"$line"
        read -r -a options <<<"$more"
        target=$dir/tests/fuzz/fuzz_$name
        echo "--- fuzz $name (${seconds}s)"
        mkdir -p "$dir/corpus/$name"
        [ ! -x "$dir/tests/fuzz/seeds_$name" ] || "$dir/tests/fuzz/seeds_$name" "$dir/corpus/$name"
        if "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
            "${options[@]}" -artifact_prefix="$dir/artifacts/$name-" "$dir/corpus/$name" 2>"$dir/fuzz_$name.log"; then
            grep -E '^stat::(number_of_executed_units|new_units_added)' "$dir/fuzz_$name.log" || true
        else
            tail -n 60 "$dir/fuzz_$name.log" >&2
            echo "fuzz $name failed (log: $dir/fuzz_$name.log)" >&2
            failed+=("$name")
        fi
    done
    [ ${#failed[@]} -eq 0 ]
}

# The style check comes first in every run.
stages=(format)
[ $# -gt 0 ] || set -- "${all_stages[@]}"
for stage in "$@"; do
    declare -F "stage_$stage" >/dev/null || { echo "unknown stage $stage (stages: ${all_stages[*]} package)" >&2; exit 2; }
    [ "$stage" = format ] || stages+=("$stage")
done

report=() failures=0
for stage in "${stages[@]}"; do
    echo "=== $stage"
    start=$SECONDS
    set +e
    (set -e; "stage_$stage")
    status=$?
    set -e
    if [ "$status" -eq 0 ]; then result=passed; else result="FAILED (status $status)"; failures=$((failures + 1)); fi
    report+=("$(printf '%-9s %-20s %5d s' "$stage" "$result" $((SECONDS - start)))")
    echo "=== $stage: $result"
done

echo "=== summary"
printf '%s\n' "${report[@]}"
[ "$failures" -eq 0 ]
