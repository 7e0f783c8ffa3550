#!/usr/bin/env python3
"""The unit services in a network battle, ordered by clicks and keys alone.

serve_by_screens.py HALCY MKDATA

Two real headless programs set up a network battle on the set-up screens as play_by_screens.py
drives them (the host takes the first race, the other program the second). Then:
- Host, turn 1: the destroyer flies toward the other side (as in play_by_screens.py), and the
  transport flies two hexes (its fuel goes down).
- Other side, turns 1 and 2: its destroyer closes in and, in turn 2, attacks the host's destroyer
  (both lose steps).
- Host, turn 2: the destroyer comes closer; the transport is picked (the dock, then Next) and
  resupplied by the unit menu's Supply (the message line says the fuel it gained); then the
  panel's Replacements, Elite, Supply, Repair are pressed again (each does what the rules let it, a
  greyed one nothing), then Exit. Turns 3 and 4: the transport is given Repair, Replacements and
  Elite (the rules refuse an undamaged unit; the refusal is replayed too).
- Other side, turn 3: its destroyer flies home beside its Space Dock; turn 4: Replacements buy its
  lost steps back and repair its damaged ones (the message line says so), then the other services
  are pressed.
Each machine replays the other's orders.

Checked: the supply and the replacements were given (their messages showed on the pages of the
machines that ordered them); every end of turn agrees on both machines with the same world checksum
(the supply ends the unit's move on the machine that replays it as on the one that gave it);
nothing was dropped, no machine fell out of step, and no program reported a fault.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv[3:] = ["two"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
TURNS = 4
click, DUMP = pbs.click, pbs.DUMP

DOCK, TRANSPORT, TRANSPORT_TO = (53, 353), (97, 278), (187, 278)
# The unit menu's services: slot i of the panel stands at y = 99 + 28 i.
REPLACE, ELITE, REPAIR, SUPPLY = (572, 155), (572, 183), (572, 211), (572, 239)
SUPPLIED = "Fuel +"


def services():
    """Repair, Replacements and Elite pressed on the selected unit, then Exit."""
    return "".join(click(xy) + "wait 400\n" for xy in (REPAIR, REPLACE, ELITE)) + DUMP + click(UNIT_EXIT)


# The moves of play_by_screens.py (the two destroyers meet, the other side's attacks the host's in
# its turn 2), with the services added. After Next from the dock the host's view has the transport
# at TRANSPORT; the other side's view stays at its home, where its destroyer stands at
# ALPHA_DESTROYER after its attack and flies back to HOME_BESIDE_DOCK, next to its Space Dock.
ALPHA_DESTROYER, HOME_BESIDE_DOCK = (142, 203), (367, 228)
BOUGHT = "purchased for"
HOST_MOVES = {
    1: pbs.HOST_MOVES[1] + pbs.move(click(TRANSPORT), TRANSPORT, TRANSPORT_TO),
    2: (pbs.HOST_MOVES[2] + click(DOCK) + click(UNIT_NEXT) + "wait 300\n" + DUMP + click(SUPPLY) +
        "wait 300\nuntil %s\nsignal host_supplied\n" % SUPPLIED + DUMP +
        "".join(click(xy) + "wait 300\n" for xy in (REPLACE, ELITE, SUPPLY)) + services()),
    3: click(DOCK) + click(UNIT_NEXT) + "wait 300\n" + services(),
    4: click(DOCK) + click(UNIT_NEXT) + "wait 300\n" + services(),
}
ALPHA_MOVES = {
    1: pbs.ALPHA_MOVES[1],
    2: pbs.ALPHA_MOVES[2],
    3: pbs.move(click(ALPHA_DESTROYER), ALPHA_DESTROYER, HOME_BESIDE_DOCK),
    # The destroyer that lost steps in its fight buys them back beside its dock (and has its
    # damaged steps repaired with them).
    4: (click(HOME_BESIDE_DOCK) + "wait 300\n" + DUMP + click(REPLACE) + "wait 300\nuntil %s\nsignal alpha_replaced\n" %
        BOUGHT + DUMP + services()),
}


def scripts():
    host, alpha, _ = pbs.set_up(False)
    for turn in range(1, TURNS + 1):
        host += pbs.own_turn("host", ["alpha"], turn, HOST_MOVES[turn]) + pbs.waiting("host", "ALPHA", turn, None)
        alpha += pbs.waiting("alpha", "HOST", turn, None) + pbs.own_turn("alpha", ["host"], turn, ALPHA_MOVES[turn])
    host += "until Space Turn %d\nsignal host_done\nwaitfor finished\n" % (TURNS + 1)
    alpha += "until , HOST\nsignal alpha_done\nwaitfor finished\n"
    return {"host": host, "alpha": alpha}


def main():
    root, signals = sp.new_run("halcy_serve_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)
    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TRACE": "1"}, procs=procs)
        end = sp.test_end()
        done = lambda: all(os.path.exists(os.path.join(signals, n + "_done")) for n in procs)
        while time.monotonic() < end and not done() and all(p.poll() is None for p in procs.values()):
            time.sleep(0.1)
        if not done():
            missing = [n for n in procs if not os.path.exists(os.path.join(signals, n + "_done"))]
            print("FAIL: the turns were not all played in time (%s not done; signals: %s)" %
                  (", ".join(missing), " ".join(sorted(os.listdir(signals)))))
            ok = False
        sp.traces_hold(read, procs, 2 * TURNS, end - time.monotonic(), procs.values())
        open(os.path.join(signals, "finished"), "w").close()

        shown = (("host_supplied", "the host's supply"), ("alpha_replaced", "the other side's replacements"))
        for signal, what in shown:
            if not os.path.exists(os.path.join(signals, signal)):
                print("FAIL: %s did not show its message" % what)
                ok = False
        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        for n in procs:
            if len(traces[n]) < 2 * TURNS:
                print("FAIL: %s wrote %d ends of turn, not %d" % (n, len(traces[n]), 2 * TURNS))
                ok = False
        shortest = min(len(t) for t in traces.values())
        if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
            print("FAIL: the machines' ends of turn differ")
            ok = False
        for failure in sp.log_failures(read, procs):
            print("FAIL: " + failure)
            ok = False
        sp.show_outcome(ok, procs, traces, read, shortest)
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
