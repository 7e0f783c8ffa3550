#!/bin/sh
# two_games.sh HALCY MKDATA: two programs, headless, each in a game folder of its own with the data
# kit, host and join a battle over loopback and play it for a few turns; each writes a line with
# the world's checksum at every end of turn. The two traces must agree, no desynchronisation may be
# logged, nor any report, and both must end with status 0. The driver gives the programs a deadline
# and ends only the two it started.
set -u
halcy=$1
mkdata=$2
root=$(mktemp -d)
host_pid=
join_pid=
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    [ -n "$join_pid" ] && kill "$join_pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
"$mkdata" "$root/host" >/dev/null 2>&1 || { echo "mkdata failed"; exit 1; }
"$mkdata" "$root/join" >/dev/null 2>&1 || { echo "mkdata failed"; exit 1; }
# A block of eight ports that is this script's alone while it runs, as the Python scripts take theirs
# (hostile_peers.port_block): below the ports the system gives outgoing connections (from 32768),
# held by a lock on the block's file that goes with this shell, however it ends.
locks=${HALCY_TEST_PORT_LOCKS:-/tmp/halcy-net-ports}
mkdir -p "$locks" && chmod 1777 "$locks" 2>/dev/null
port=
i=0
while [ $i -lt 2846 ]; do
    base=$((10000 + (($$ + i) % 2846) * 8))
    i=$((i + 1))
    (: >>"$locks/$base") 2>/dev/null || continue
    exec 9>>"$locks/$base"
    if flock -n 9; then
        port=$base
        break
    fi
    exec 9>&-
done
[ -n "$port" ] || { echo "no free block of ports"; exit 1; }
export HALCY_HEADLESS=1 HALCY_NET_PORT=$port HALCY_NET_SESSION=duel$$ HALCY_NET_TURNS=3
# Each program's standard error stays in its folder, where the check at the end reads it.
HALCY_HOME="$root/host" HALCY_NET_ROLE=host HALCY_NET_SLOT=0 "$halcy" >/dev/null 2>"$root/host/stderr.txt" &
host_pid=$!
HALCY_HOME="$root/join" HALCY_NET_ROLE=join HALCY_NET_SLOT=1 "$halcy" >/dev/null 2>"$root/join/stderr.txt" &
join_pid=$!
# A deadline of 60 s for both.
i=0
while [ $i -lt 600 ]; do
    if ! kill -0 "$host_pid" 2>/dev/null && ! kill -0 "$join_pid" 2>/dev/null; then break; fi
    sleep 0.1
    i=$((i + 1))
done
if [ $i -ge 600 ]; then
    echo "the games did not end in time"
    tail -5 "$root/host/log/halcy.out" "$root/join/log/halcy.out" 2>/dev/null
    exit 1
fi
# Both end by themselves once they have played their turns, with status 0.
host_status=0
join_status=0
wait "$host_pid" || host_status=$?
wait "$join_pid" || join_status=$?
host_pid=
join_pid=
if [ "$host_status" -ne 0 ] || [ "$join_status" -ne 0 ]; then
    echo "the programs ended with status $host_status (host) and $join_status (joined)"
    tail -5 "$root/host/stderr.txt" "$root/join/stderr.txt"
    exit 1
fi
h="$root/host/log/nettrace.txt"
j="$root/join/log/nettrace.txt"
[ -s "$h" ] || { echo "the host wrote no trace"; tail -20 "$root/host/log/halcy.out"; exit 1; }
[ -s "$j" ] || { echo "the joined machine wrote no trace"; tail -20 "$root/join/log/halcy.out"; exit 1; }
hn=$(wc -l < "$h")
jn=$(wc -l < "$j")
n=$hn
[ "$jn" -lt "$n" ] && n=$jn
if [ "$n" -lt 4 ]; then
    echo "too few turns: host $hn, joined $jn"
    cat "$h" "$j"
    exit 1
fi
if [ "$(head -n "$n" "$h")" != "$(head -n "$n" "$j")" ]; then
    echo "the traces differ:"
    diff "$h" "$j"
    exit 1
fi
if grep -q "MPP desync" "$root/host/log/halcy.out" "$root/join/log/halcy.out" 2>/dev/null; then
    echo "a desynchronisation was logged"
    grep "MPP desync" "$root/host/log/halcy.out" "$root/join/log/halcy.out"
    exit 1
fi
# No report in either program's log, nor a sanitizer's report on its standard error (the check every
# network script makes at its end).
python3 "$(dirname "$0")/scripted_programs.py" "$root" || exit 1
echo "ok: $n ends of turn agree"
cat "$h"
