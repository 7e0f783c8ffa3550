#!/usr/bin/env python3
"""A war played on by the network scripts, a failed invasion in it, and the boxes that wait for
their reader: the machines stay in step.

play_on_boxes.py HALCY MKDATA STAGE

A war of three races (the host's race 0 and race 2 human, the computer in slot 1, played by the
host) is set up and saved in space turn 4 on every machine (hostile_peers.staged_ground_war, with
no watcher); STAGE (stage_ground_war) puts the host's Infantry and the computer's own beside a city
of the computer's home in every copy alike, the planet at war. Every program loads the save, and
the two human sides play on (HALCY_NET_PLAY_ON: attacks, moves, purchases, ground wars) to the end
of space turn PLAYED_TO. On the way the host's player is told of its captures in boxes that wait
for their reader, and the computer invades the host's home; its invasion fails in its own ground
turn there (its last unit dies), after which it goes on with its space turn on the host.

Checked: the host's play-on answered the boxes as a player does before it acted again (its log says
so), every machine's ends of turn agree with the same world checksum, nobody logged a
desynchronisation or dropped a message, every machine played the set space turns to their end, and
no program reported a fault.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, MKDATA, STAGE = sys.argv[1:4]
sys.argv[3:] = ["play_on_boxes", STAGE]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import hostile_peers as hp  # noqa: E402  (reads HALCY, MKDATA and STAGE from sys.argv)
import scripted_programs as sp  # noqa: E402

# The space turns played after the load: the computer invades the host's home in space turn 29, and
# its invasion fails in its own ground turn there in space turn 32 (its last unit dies); the machines
# that parted there would say so by the end of space turn 33.
PLAYED_TO = "34"
# What the host's play-on logs as it answers a box (the box's text follows).
ANSWERED = "net script: answered the box"


def main():
    root, port = sp.new_run("halcy_play_on_boxes_")[0], hp.port_block()
    session = "boxes%d" % os.getpid()
    try:
        slots = hp.staged_ground_war(root, port, session, 3, 1, [1], watcher=False, invader=0)
        if slots is not None:
            again = {"HALCY_NET_TURNS": PLAYED_TO, "HALCY_NET_LOAD": "3", "HALCY_NET_PLAY_ON": "99"}
            joined = [hp.Game(root, "slot%d" % s, port, session, "join", s, again, again=True) for s in slots]
            host = hp.Game(root, "host", port, session, "host", 0, dict(again, HALCY_NET_COMPUTER="1"), again=True)
            games = [host] + joined
            hp.wait_all(games, deadline=60)
            answered = [l for l in host.text("halcy.out").splitlines() if l.startswith(ANSWERED)]
            print("the host's play-on answered %d boxes" % len(answered))
            if not answered:
                hp.fail("the host's play-on answered no box (the news of its captures waits for its reader)")
            hp.check_host_health(host)
            hp.check_in_step(games, minimum=int(PLAYED_TO))
            hp.check_played_to_end(host, games, PLAYED_TO)
    finally:
        if not sp.finish(root, [], expected=hp.expected_reports, killed=hp.KILLED):
            hp.failures.append("the end of the run")
    if hp.failures:
        print("%d failure(s)" % len(hp.failures))
        return 1
    print("ok: the machines played %s space turns in step" % PLAYED_TO)
    return 0


if __name__ == "__main__":
    sys.exit(main())
