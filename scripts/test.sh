#!/usr/bin/env bash
# Sets up, then builds and runs everything that checks the game: the test suite in a normal build
# (each test program whole, in one process, in a shuffled order) and in a sanitizer build (each
# suite in a process of its own), a short run of every fuzz target, and one quick pass of the
# benchmarks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# The fuzz targets share a budget of about two minutes (at least 5 s each) unless HALCY_FUZZ_SECONDS sets each
# one's time.
fuzz_budget=110
"$root/scripts/setup.sh"

# ctest starts the tests it knows to be long first, from the last run's timings in the build folder.
# A fresh clone has none, so the long tests could start last and run alone at the end: a build
# without timings of its own starts from the ones kept in .ci for its kind (seed_test_costs DIR
# FILE). Each build keeps its own: their tests differ (the normal build runs each test program
# whole, the sanitizer build each suite apart and leaves a few long program flows out), and under
# the sanitizers the heavy tests take several times their normal time, in other ratios. To refresh
# them after a passing run of this script on a quiet machine, copy each build's own timings over its
# list: build/Testing/Temporary/CTestCostData.txt to .ci/ctest-costs-normal.txt and
# build-sanitize/Testing/Temporary/CTestCostData.txt to .ci/ctest-costs-sanitize.txt (the test
# ci_test_costs checks that every line names a test of its build).
seed_test_costs() {
    local costs=$root/$1/Testing/Temporary/CTestCostData.txt
    if [ ! -e "$costs" ]; then
        mkdir -p "$(dirname "$costs")"
        cp "$root/.ci/$2" "$costs"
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
#
# Its tests run in two passes: first those labelled `core` (the test programs, which work a core
# each the whole time, and the windows played at a person's pace), one a core and one more; then
# the rest, which run real programs that mostly wait for each other in real time and take a fifth
# of a core or less, three a core. (In one pass with the test programs counted as three, ctest fills
# every slot a finished test frees with a waiting test and starts the test programs only at the end.)
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCY_WERROR=ON -DHALCY_SHUFFLED_TEST_RUNS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
seed_test_costs build ctest-costs-normal.txt

# One build with the other compiler serves the sanitizers' test run and the fuzz targets: clang,
# AddressSanitizer and UndefinedBehaviorSanitizer everywhere, libFuzzer's coverage in every library.
# Debug at -O1 with line tables: the sanitizers' reports keep their file and line, assertions stay
# on, and the tests run two to three times faster than at -O0.
# It compiles while the normal build's tests run, at the lowest priority: those tests mostly wait
# for their programs in real time and leave most of the cores idle, and the compilers take only
# what the tests leave. Its output goes to a log that is shown if it fails.
sanitize_log=$(mktemp)
echo "== sanitizer build, beside the normal build's tests (${SECONDS} s since the start)"
(CC=clang CXX=clang++ exec setsid nice -n 19 "$root/scripts/build.sh" build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DHALCY_SANITIZE=ON -DHALCY_FUZZ=ON -DHALCY_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" >"$sanitize_log" 2>&1) &
sanitize_build=$!
# stop_sanitize_build: ends the sanitizer build (when the normal tests failed), its compilers with it
# (setsid gave it a process group of its own), and removes its log.
stop_sanitize_build() {
    kill -- "-$sanitize_build" 2>/dev/null || true
    wait "$sanitize_build" 2>/dev/null || true
    rm -f "$sanitize_log"
}

echo "== normal build's tests: the test programs and the windows (${SECONDS} s since the start)"
if ! (cd "$root/build" && ctest --output-on-failure -L core -j "$((jobs + 1))" --timeout 300); then
    stop_sanitize_build
    exit 1
fi
echo "== normal build's tests: the programs that wait (${SECONDS} s since the start)"
if ! (cd "$root/build" && ctest --output-on-failure -LE core -j "$((jobs * 3))" --timeout 300); then
    stop_sanitize_build
    exit 1
fi

echo "== benchmarks, one quick pass (${SECONDS} s since the start)"
for b in "$root"/build/bench/*_bench; do
    "$b" --benchmark_min_time=0.05 >/dev/null
done

echo "== waiting for the sanitizer build (${SECONDS} s since the start)"
if ! wait "$sanitize_build"; then
    tail -n 80 "$sanitize_log"
    rm -f "$sanitize_log"
    echo "the sanitizer build failed"
    exit 1
fi
rm -f "$sanitize_log"
echo "== sanitizer build done (${SECONDS} s since the start)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
seed_test_costs build-sanitize ctest-costs-sanitize.txt
(cd "$root/build-sanitize" && ctest --output-on-failure -j "$jobs" --timeout 600)
echo "== sanitizer tests done (${SECONDS} s since the start)"

targets=("$root"/build-sanitize/fuzz/fuzz_*)
fuzz_seconds=${HALCY_FUZZ_SECONDS:-$(( fuzz_budget / ${#targets[@]} > 5 ? fuzz_budget / ${#targets[@]} : 5 ))}
echo "== fuzz targets, ${fuzz_seconds} s each, ${jobs} at a time (${SECONDS} s since the start)"
fuzz_work=$(mktemp -d)
# run_fuzz_target TARGET: a short run of TARGET on a copy of its seed corpus, its output in
# $fuzz_work/NAME.log (started in the background, its process becomes the target's). Targets whose
# seeds are made from the kit or captured from a real session write them into the corpus before
# reading it (HALCY_WRITE_SEED). An input that runs in milliseconds alone can take seconds on two
# cores shared with a busy machine: only an input that runs a whole minute counts as hung.
run_fuzz_target() {
    local name corpus
    name=$(basename "$1")
    corpus=$fuzz_work/$name
    mkdir "$corpus"
    [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
    HALCY_WRITE_SEED="$corpus" exec "$1" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=60 "$corpus" \
        >"$corpus.log" 2>&1
}
# The targets run side by side, one a core, each for its own seconds: the budget's wall time is
# divided by the number of cores. pids and names hold the runs going, the oldest first; as every
# run takes about the same time, a new one starts when the oldest has ended.
pids=()
names=()
# wait_for_the_oldest_fuzz_target: waits for the oldest run and says how it ended; a failed run
# shows its log's end and stops the checks (the runs still going are ended first).
wait_for_the_oldest_fuzz_target() {
    local name=${names[0]} status=0
    wait "${pids[0]}" || status=$?
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
    if [ "$status" -ne 0 ]; then
        [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
        wait
        tail -n 60 "$fuzz_work/$name.log"
        echo "fuzz target $name failed"
        rm -rf "$fuzz_work"
        exit 1
    fi
    echo "$name: $(grep -E '^#[0-9]+.*DONE' "$fuzz_work/$name.log" | tail -n 1 || true)"
    rm -rf "${fuzz_work:?}/$name" "$fuzz_work/$name.log"
}
for f in "${targets[@]}"; do
    [ ${#pids[@]} -lt "$jobs" ] || wait_for_the_oldest_fuzz_target
    run_fuzz_target "$f" &
    pids+=($!)
    names+=("$(basename "$f")")
done
while [ ${#pids[@]} -gt 0 ]; do
    wait_for_the_oldest_fuzz_target
done
rm -rf "$fuzz_work"
echo "all checks passed (${SECONDS} s since the start)"
