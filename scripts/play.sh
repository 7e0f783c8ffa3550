#!/usr/bin/env bash
# Sets up, builds and starts the game (full screen; HALCY_WINDOW=1 for a window).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$root/build/game/halcy"
