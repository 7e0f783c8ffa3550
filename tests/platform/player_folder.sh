#!/bin/sh
# player_folder.sh list FOLDER FILE: writes a listing of every entry below FOLDER (kind, size and
# modification time to the nanosecond) into FILE.
# player_folder.sh compare FOLDER FILE: passes when FOLDER still matches the listing in FILE, and
# otherwise names what was added, removed or changed.
# Tests and benchmarks run between the two, so that any file they write into the player's game
# folder (the build's "game" folder, where the game runs from) fails the run.
set -u
listing() {
    if [ -d "$1" ]; then
        (cd "$1" && find . -mindepth 1 -printf '%P %y %s %T@\n' | LC_ALL=C sort)
    fi
}
case "$1" in
list)
    listing "$2" >"$3" || exit 1
    echo "listed $(wc -l <"$3") entries of $2"
    ;;
compare)
    if [ ! -f "$3" ]; then
        echo "no listing $3 to compare with"
        exit 1
    fi
    now=$(listing "$2")
    if ! changes=$(printf '%s\n' "$now" | sed '/^$/d' | diff "$3" -); then
        echo "tests or benchmarks wrote into the player's game folder $2 (< before, > after):"
        printf '%s\n' "$changes"
        exit 1
    fi
    echo "$2 is as it was"
    ;;
*)
    echo "usage: $0 list|compare FOLDER FILE"
    exit 2
    ;;
esac
