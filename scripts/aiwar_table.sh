#!/usr/bin/env bash
# Plays every battle of the kit with computer players only, to each battle's end, and a random war
# of every map size for a fixed number of turns, and prints one line a game: space turns played,
# winner, space/ground purchases by race, upgrades by race, merchants' income by race, landings,
# ground wars started, planets that changed hands, units that went back and forth between the same
# two hexes for 4 turns or more, transports that never moved, the steps after which the world failed
# its validation (inv), the faults reported (rep) and one checksum over the world of every turn.
# The games run headless with AIWAR, AUTOPLAY and SUPERFAST in "log\halcy.cfg"; a second run must
# print the same table (the script says whether it did). Exits 1 when a game failed a validation,
# reported a fault or stopped by an exception, or when the second run differs.
# The games are played inside the test program (tests/ai_test), not by the game program: they write
# no log (no halcy.out, debug.log or combat.log), so a DEBUGLEVEL or any other log setting added to
# the configuration changes nothing. The faults reach the table only through the test's recorder of
# reports (the rep column); HALCY_AIWAR_DETAIL=1 names their codes, and the units that went back and
# forth, on the error output.
#
# Usage: scripts/aiwar_table.sh [build folder] [random war turns] [seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
turns=${2:-30}
seed=${3:-1}
binary=$build/tests/ai_test
if [ ! -x "$binary" ]; then
    cmake --build "$build" -j4 --target ai_test
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/log"
printf 'AIWAR 1\nAUTOPLAY 1\nSUPERFAST 1\n' > "$work/log/halcy.cfg"
status=0
run() {
    HALCY_HEADLESS=1 HALCY_AIWAR_CONFIG="$work/log/halcy.cfg" HALCY_AIWAR_TURNS="$turns" HALCY_AIWAR_SEED="$seed" \
        "$binary" --gtest_also_run_disabled_tests --gtest_filter='AiWarTable.DISABLED_EveryBattleAndEveryWarSize' |
        grep -v -e '^\[' -e '^Running main' -e '^Note: ' -e '^$'
}
run > "$work/first.txt" || status=1
cat "$work/first.txt"
run > "$work/second.txt" || status=1
if cmp -s "$work/first.txt" "$work/second.txt"; then
    echo "A second run gave the same table and checksums."
    exit $status
else
    echo "A second run differs:"
    diff "$work/first.txt" "$work/second.txt" || true
    exit 1
fi
