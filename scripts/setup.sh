#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when any of it is missing.
#
# A machine that has just booted often runs its own package update: apt-get then fails at once on
# the package manager's lock. We wait for the lock for a bounded time (HALCY_SETUP_LOCK_SECONDS,
# ten minutes by default), retry a failed package-list update once, and when the packages still
# cannot be installed say in one line which are missing and why.
set -euo pipefail
packages=(cmake ninja-build g++ clang lld libclang-rt-14-dev pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth xdotool ffmpeg ccache)
lock_seconds=${HALCY_SETUP_LOCK_SECONDS:-600}
retry_pause=${HALCY_SETUP_RETRY_PAUSE:-5}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
deadline=$((SECONDS + lock_seconds))
apt_output=$(mktemp)
trap 'rm -f "$apt_output"' EXIT

# Runs apt-get with the given arguments; while another process holds the package manager's lock,
# waits and tries again until the deadline. Returns apt-get's exit code; its output stays in
# $apt_output for the report.
run_apt() {
    local told=0 rc
    while true; do
        local left=$((deadline - SECONDS))
        [ $left -lt 0 ] && left=0
        rc=0
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$left" "$@" \
            >"$apt_output" 2>&1 || rc=$?
        cat "$apt_output"
        [ $rc -eq 0 ] && return 0
        if grep -q -E 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory' \
            "$apt_output" && [ $SECONDS -lt $deadline ]; then
            if [ $told -eq 0 ]; then
                echo "setup: the package manager is busy; waiting for it (at most $((deadline - SECONDS)) s)"
                told=1
            fi
            sleep "$retry_pause"
            continue
        fi
        return $rc
    done
}

# The last error apt-get gave, as one line.
apt_reason() {
    local reason
    reason=$(grep -E '^(E|W): ' "$apt_output" | tail -n 1 || true)
    [ -n "$reason" ] || reason=$(tail -n 1 "$apt_output")
    printf '%s' "${reason:-apt-get failed without a message}"
}

echo "installing: ${missing[*]}"
if ! run_apt update -qq; then
    echo "setup: the package-list update failed; trying once more"
    sleep "$retry_pause"
    if ! run_apt update -qq; then
        echo "setup: cannot install ${missing[*]}: the package-list update failed: $(apt_reason)"
        exit 1
    fi
fi
if ! run_apt install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "setup: cannot install ${missing[*]}: $(apt_reason)"
    exit 1
fi
