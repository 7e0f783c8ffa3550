#!/usr/bin/env bash
# Sets up, builds and starts the game (full screen; HALCY_WINDOW=1 for a window). Only the program
# and its data are built, not the tests and benchmarks; the build folder is the one test.sh uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target halcy game_data
exec "$root/build/game/halcy"
