#!/usr/bin/env bash
# Records what a player hears when the game starts: the program runs in a real window under Xvfb
# with SDL's disk audio driver standing in for the sound card, plays its intro film until a click
# on its Continue button (xdotool) ends it and then sits on the title screen with its music for the given time; the recording of the mixer's output is
# then measured by scripts/music_gaps.py (the stretches of sound, the silences between tracks, the
# largest sample steps). Takes as long as asked (75 s by default: the intro and two track changes).
#
# Usage: scripts/music_record.sh [build folder] [seconds] [keep the recording at this path]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-75}
keep=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/mkdata/mkdata" "$work/game" > /dev/null
# The program is ended by its own process id after the time; nothing else is signalled. While it
# runs, each track it starts (its log's "play_track" lines) is noted with the recording's length
# at that moment, so that the track changes can be found in the recording.
HALCY_HOME="$work/game" HALCY_WINDOW=1 SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/audio.raw" \
    xvfb-run -a -s "-screen 0 1024x768x24" \
    sh -c '"$0" > /dev/null 2>&1 & pid=$!
        sleep 3
        w=$(xdotool search --onlyvisible --name . 2>/dev/null | head -n 1)
        eval "$(xdotool getwindowgeometry --shell "$w")"
        xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT * 425 / 480)) click 1
        log="$2/game/log/halcy.out"; seen=0; end=$(($(date +%s) + $1))
        while [ "$(date +%s)" -lt "$end" ]; do
            n=$(grep -c "^play_track" "$log" 2>/dev/null || true)
            if [ "${n:-0}" -gt "$seen" ]; then
                echo "$(grep "^play_track" "$log" | sed -n "${n}p") at byte $(stat -c %s "$2/audio.raw" 2>/dev/null || echo 0)"
                seen=$n
            fi
            sleep 0.2
        done
        kill "$pid"; wait "$pid" || true' \
    "$build/game/halcy" "$seconds" "$work"
[ -n "$keep" ] && cp "$work/audio.raw" "$keep"
python3 "$root/scripts/music_gaps.py" "$work/audio.raw" 22050 375 2
