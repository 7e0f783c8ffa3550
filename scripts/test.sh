#!/usr/bin/env bash
# Sets up, then builds and runs everything that checks the game: the test suite in a normal build
# (each test program whole, in one process, in a shuffled order) and in a sanitizer build (each
# suite in a process of its own), a short run of every fuzz target, and one quick pass of the
# benchmarks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# The fuzz targets share a budget of about three minutes unless HALCY_FUZZ_SECONDS sets each one's time.
fuzz_budget=180
"$root/scripts/setup.sh"

# ctest starts the tests it knows to be long first, from the last run's timings in the build folder.
# A fresh clone has none, so the long tests could start last and run alone at the end: a build
# without timings of its own starts from the ones kept in .ci/ctest-costs.txt (the sanitizer
# build's; the long tests are the same in both builds).
seed_test_costs() {
    local costs=$root/$1/Testing/Temporary/CTestCostData.txt
    if [ ! -e "$costs" ]; then
        mkdir -p "$(dirname "$costs")"
        cp "$root/.ci/ctest-costs.txt" "$costs"
    fi
}

echo "== normal build (${SECONDS} s since the start)"
# CI's builds stop at a new warning (HALCY_WERROR; play.sh leaves it off). Optimised as the game is
# built, without debug information: the checks need none, and it would make the build half again
# as long (the sanitizer build below keeps line tables for its reports).
# Its test programs each run whole, in one process, in an order shuffled on every run
# (HALCY_SHUFFLED_TEST_RUNS): a test that passes or fails by what ran before it fails here, with the
# seed that shows it printed ("Randomizing tests' orders with a seed of N"; GTEST_RANDOM_SEED=N
# runs that order again).
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCY_WERROR=ON -DHALCY_SHUFFLED_TEST_RUNS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
seed_test_costs build
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300)

echo "== benchmarks, one quick pass (${SECONDS} s since the start)"
for b in "$root"/build/bench/*_bench; do
    "$b" --benchmark_min_time=0.05 >/dev/null
done

echo "== sanitizer build (${SECONDS} s since the start)"
# One build with the other compiler serves the sanitizers' test run and the fuzz targets: clang,
# AddressSanitizer and UndefinedBehaviorSanitizer everywhere, libFuzzer's coverage in every library.
# Debug at -O1 with line tables: the sanitizers' reports keep their file and line, assertions stay
# on, and the tests run two to three times faster than at -O0.
CC=clang CXX=clang++ "$root/scripts/build.sh" build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHALCY_SANITIZE=ON \
    -DHALCY_FUZZ=ON -DHALCY_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
seed_test_costs build-sanitize
(cd "$root/build-sanitize" && ctest --output-on-failure -j "$jobs" --timeout 600)
echo "== sanitizer tests done (${SECONDS} s since the start)"

targets=("$root"/build-sanitize/fuzz/fuzz_*)
fuzz_seconds=${HALCY_FUZZ_SECONDS:-$(( fuzz_budget / ${#targets[@]} > 5 ? fuzz_budget / ${#targets[@]} : 5 ))}
echo "== fuzz targets, ${fuzz_seconds} s each (${SECONDS} s since the start)"
for f in "${targets[@]}"; do
    name=$(basename "$f")
    corpus=$(mktemp -d)
    [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
    # Targets whose seeds are made from the kit or captured from a real session write them into the
    # corpus before reading it (HALCY_WRITE_SEED). An input that runs in milliseconds alone can take
    # seconds on two cores shared with a busy machine: only an input that runs a whole minute counts
    # as hung.
    HALCY_WRITE_SEED="$corpus" "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=60 "$corpus" \
        >"$corpus.log" 2>&1 || {
        tail -n 60 "$corpus.log"
        echo "fuzz target $name failed"
        exit 1
    }
    echo "$name: $(grep -E '^#[0-9]+.*DONE' "$corpus.log" | tail -n 1 || true)"
    rm -rf "$corpus" "$corpus.log"
done
echo "all checks passed (${SECONDS} s since the start)"
