#!/usr/bin/env bash
# Checks the seed corpora kept with the fuzz targets: every target starts from inputs of its own (a
# folder fuzz/corpus/fuzz_<name> that holds files, or seeds the target writes itself into the corpus
# it is given, HALCY_WRITE_SEED), so that each CI pass starts from the kit's real files and the
# inputs that found faults before; and the corpora stay small enough to keep in the repository.
set -uo pipefail
root=$1
limit_kb=${2:-512}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

targets=0
for source in "$root"/fuzz/*_fuzz.cpp; do
    name=fuzz_$(basename "$source" _fuzz.cpp)
    targets=$((targets + 1))
    corpus=$root/fuzz/corpus/$name
    if [ -d "$corpus" ] && [ -n "$(find "$corpus" -type f -print -quit)" ]; then
        continue
    fi
    # A target whose seeds are built in code writes them into the corpus it runs on.
    grep -q "write_seed\|HALCY_WRITE_SEED" "$source" || fail "$name has no seed corpus and writes no seeds"
done
[ "$targets" -gt 0 ] || fail "no fuzz targets under $root/fuzz"
for corpus in "$root"/fuzz/corpus/*; do
    [ -f "$root/fuzz/$(basename "$corpus" | sed 's/^fuzz_//')_fuzz.cpp" ] || fail "$(basename "$corpus") is no target's"
done
size_kb=$(du -sk "$root/fuzz/corpus" | cut -f1)
[ "$size_kb" -le "$limit_kb" ] || fail "the corpora hold ${size_kb} KB, more than ${limit_kb} KB"
[ "$failures" -eq 0 ] && echo "$targets targets with seeds, ${size_kb} KB of corpora"
exit $((failures > 0))
