#!/usr/bin/env bash
# Checks the test timings that scripts/test.sh gives a fresh build folder: each line names a test of
# this build with its run count and its seconds, and the list ends as ctest's own file does, so that
# ctest reads every line and a renamed test does not silently lose its place at the front.
set -uo pipefail
costs=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tests=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$tests" ] || fail "ctest lists no tests in $build"
[ "$(tail -n 1 "$costs")" = "---" ] || fail "the list does not end with ---"
lines=0
while read -r name runs seconds rest; do
    [ "$name" = "---" ] && break
    lines=$((lines + 1))
    [[ "$runs" =~ ^[1-9][0-9]*$ && "$seconds" =~ ^[0-9]+(\.[0-9]+)?$ && -z "$rest" ]] ||
        fail "not 'name runs seconds': $name $runs $seconds $rest"
    grep -qxF "$name" <<<"$tests" || fail "no test is named $name"
done <"$costs"
[ "$lines" -gt 0 ] || fail "the list names no test"
[ "$failures" -eq 0 ] && echo "$lines timings, each of a test of this build"
exit $((failures > 0))
