#!/usr/bin/env python3
"""A landing, a ground turn and the conquest of a planet in a network battle, played by clicks and
keys alone, and two more turns after it on every machine.

conquer_by_screens.py HALCY MKDATA

Three real headless programs: the host plays the battle's first side (the Fleet), the second program
the other side (the Hressa), the third joins, takes no race and watches. The host's player picks the
Delos Test battle on the Battles screen (the kit gives the Hressa an outpost there, a small planet
with one city and no garrison, four hexes from the Fleet's home) and the game is set up as
play_by_screens.py does. Each turn begins with the turn summary's OK; the host's player brings its
home into view by the Map and a click on the strategic map.
- Turn 1: the transport is picked (the dock, then Next) and lands on the home planet; the overview
  brings two units of the garrison into view, the transport lands beside them and both are clicked
  aboard; Exit launches it.
- Turn 2: the transport flies to the hex beside the outpost.
- Turn 3: it lands on the outpost's landing zone (the overview brings zone and city into view),
  puts both units down on the zone's ring and launches; a click on the planet and Yes start the
  invasion. In the ground turn the artillery moves into the city, which conquers the planet. The
  host's player reads "The Fleet have conquered planet ...!" until both other programs have shown
  it too, closes it, ends the ground turn (End Turn, Yes: the planet's next ground turn is the
  host's again), goes back to space and ends the space turn.
- Turns 4 and 5: each side ends its turns.
The other side's player ends its own turns (the summary's OK, End Turn, Yes); the watcher waits.

Checked: every program showed the conquest's message over the map (its two pages dumped there show
the box; the two that replay the move showed it while the host's player had not yet closed his);
after it the turn stays with the host (the others wait for HOST), and after the host's space turn it
passes to the other side (the host and the watcher wait for ALPHA, whose turn summary comes up); the
ends of turn, the host's ground turns' included, agree on every machine with the same world
checksum; and no program reported a fault, refused an End Turn, dropped a message, fell out of step
or was told of a conquest it had not found.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv[3:] = ["three"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY, MKDATA and the count from sys.argv)
import land_by_screens as lbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
TURNS = 5
CONQUEST_TURN = 3
CONQUERED = "have conquered planet"
click, DUMP = pbs.click, pbs.DUMP

# The Battles screen: Next page five times, then the third row of the right-hand column (the
# battle of the table's last page).
DELOS_TEST = "".join(click((590, 414)) + "wait 200\n" for _ in range(5)) + click((540, 195)) + "wait 300\n"
# The Main menu's Map and, on the strategic map, the point that centres the map view on the home.
HOME_VIEW = click((572, 127)) + "wait 800\n" + click((140, 220)) + "wait 800\n"
# In that view: the Space Dock above the home, the transport left of it, the outpost, and the hex
# beside the outpost that the transport flies to in turn 2.
DOCK, TRANSPORT, OUTPOST, BESIDE_OUTPOST = (142, 203), (97, 278), (322, 203), (277, 228)
# The landing screen on the home planet: the point of the overview that brings the garrison's
# infantry and artillery into the map area, the free hex beside both, and the two units.
HOME_GARRISON_ON_OVERVIEW, HOME_SITE, TAKEN = (290, 265), (180, 253), [(226, 278), (180, 303)]
# The landing screen on the outpost: the point of the overview that brings its city and a landing
# zone into the map area, the zone and the two hexes of its ring the units are put down on (the
# artillery first, nearer the city).
OUTPOST_CITY_ON_OVERVIEW, OUTPOST_ZONE, OUTPOST_RING = (235, 150), (270, 103), [(225, 128), (270, 153)]
# The outpost's own map in the ground turn: the artillery put down and the city's hex; the button of
# the conquest's message.
ARTILLERY, CITY, MESSAGE_OK = (367, 128), (322, 203), (321, 280)
# Marks the two pages a program dumps while it shows the conquest's message.
CONQUEST_MARK = "wait 305\n"


def end_turn(name, turn):
    return click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\nsignal %s_ended_%d\n" % (name, turn)


def begin_turn(turn, waits_for):
    return "waitfor %s\nuntil Space Turn %d\n" % (waits_for, turn) + click(SUMMARY_OK) + "wait 500\n"


def conquest_shown(name):
    """The program shows the conquest's message: two pages are dumped, then the others are told."""
    return "until %s\n" % CONQUERED + CONQUEST_MARK + DUMP + DUMP + "signal %s_saw_conquest\n" % name


def land(site, overview_point, cargo_clicks):
    """The picked transport lands on the planet beside it: Land, the overview and a point on it, the
    site chosen and confirmed, the cargo clicks (units taken aboard or put down), Exit."""
    return (click(UNIT_LAND) + "wait 1500\n" + click(lbs.OVERVIEW) + "wait 800\n" + click(overview_point) +
            "wait 800\n" + click(site) + "wait 300\n" + click(site) + "wait 2500\n" +
            "".join(click(xy) + "wait 1000\n" for xy in cargo_clicks) + lbs.LAUNCH)


def host_turn(turn):
    s = begin_turn(turn, "alpha_ended_%d" % (turn - 1) if turn > 1 else "hosted")
    if turn == 1:
        s += HOME_VIEW + click(DOCK) + click(UNIT_NEXT) + "wait 300\n" + land(HOME_SITE, HOME_GARRISON_ON_OVERVIEW, TAKEN)
    elif turn == 2:
        s += HOME_VIEW + pbs.move(click(TRANSPORT) + "wait 300\n", TRANSPORT, BESIDE_OUTPOST)
    elif turn == CONQUEST_TURN:
        s += HOME_VIEW + click(BESIDE_OUTPOST) + "wait 300\n"
        s += land(OUTPOST_ZONE, OUTPOST_CITY_ON_OVERVIEW, OUTPOST_RING)
        s += click(OUTPOST) + "wait 1500\n" + click(YES) + "wait 2000\nuntil Invasion of planet\n"
        s += click(SUMMARY_OK) + "wait 1000\n" + click(ARTILLERY) + "wait 300\n" + click(CITY) + "wait 1500\n"
        # The player reads the message until the others have shown it, and closes it; the ground
        # turn goes on with this side: it ends, and the player goes back to space.
        s += conquest_shown("host") + "waitfor alpha_saw_conquest\nwaitfor watch_saw_conquest\n"
        s += click(MESSAGE_OK) + "wait 1500\nsignal host_closed_conquest\n"
        s += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n" + click(PLANET_SPACE) + "wait 1500\n"
        # The turn goes on until the others showed that they wait for it (a turn is seen while it
        # lasts, whatever the machines' speed).
        s += "waitfor alpha_waits_for_host\nwaitfor watch_waits_for_host\n"
    s += end_turn("host", turn)
    if turn == CONQUEST_TURN:
        s += "until , ALPHA\nsignal host_waits_for_alpha\n"
    return s


def alpha_turn(turn):
    s = ""
    if turn == CONQUEST_TURN:
        s += conquest_shown("alpha") + "waitfor host_closed_conquest\nuntil , HOST\nsignal alpha_waits_for_host\n"
    s += begin_turn(turn, "host_ended_%d" % turn)
    if turn == CONQUEST_TURN:
        s += "waitfor host_waits_for_alpha\nwaitfor watch_waits_for_alpha\n"
    return s + end_turn("alpha", turn)


def scripts():
    host, alpha, watch = pbs.set_up(True, DELOS_TEST)
    for turn in range(1, TURNS + 1):
        host += host_turn(turn)
        alpha += alpha_turn(turn)
    host += "waitfor alpha_ended_%d\nuntil Space Turn %d\nsignal host_done\nwaitfor finished\n" % (TURNS, TURNS + 1)
    alpha += "until , HOST\nsignal alpha_done\nwaitfor finished\n"
    watch += (conquest_shown("watch") + "waitfor host_closed_conquest\nuntil , HOST\nsignal watch_waits_for_host\n" +
              "waitfor host_ended_%d\nuntil , ALPHA\nsignal watch_waits_for_alpha\n" % CONQUEST_TURN +
              "waitfor alpha_ended_%d\nuntil , HOST\nsignal watch_done\nwaitfor finished\n" % TURNS)
    return {"host": host, "alpha": alpha, "watch": watch}


def main():
    root, signals = sp.new_run("halcy_conquer_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)
    seen = lambda s: os.path.exists(os.path.join(signals, s))
    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TRACE": "1"}, procs=procs)
        end = sp.test_end()
        done = lambda: all(seen(n + "_done") for n in procs)
        while time.monotonic() < end and not done() and all(p.poll() is None for p in procs.values()):
            time.sleep(0.1)
        # Each step of the flow, in its order, with what it means when it is missing.
        steps = [("host_saw_conquest", "the host did not show the conquest's message"),
                 ("alpha_saw_conquest", "the other side did not show the conquest's message"),
                 ("watch_saw_conquest", "the watcher did not show the conquest's message"),
                 ("alpha_waits_for_host", "after the conquest the other side does not wait for the host"),
                 ("watch_waits_for_host", "after the conquest the watcher does not wait for the host"),
                 ("host_ended_%d" % CONQUEST_TURN, "the host could not end its turn after the conquest"),
                 ("host_waits_for_alpha", "the host does not wait for the other side after its turn"),
                 ("watch_waits_for_alpha", "the watcher does not wait for the other side after the host's turn"),
                 ("alpha_ended_%d" % CONQUEST_TURN, "the other side did not play its turn after the conquest")]
        steps += [("%s_ended_%d" % (n, t), "%s did not end its turn %d" % (n, t))
                  for t in range(CONQUEST_TURN + 1, TURNS + 1) for n in ("host", "alpha")]
        for signal, fault in steps:
            if not seen(signal):
                print("FAIL: %s (signals: %s)" % (fault, " ".join(sorted(os.listdir(signals)))))
                ok = False
                break
        open(os.path.join(signals, "finished"), "w").close()

        # The conquest's message is on both pages each program dumped while it showed the text.
        for n in procs:
            script = read(n, "script.txt")
            at = script.find(CONQUEST_MARK)
            if at >= 0 and seen(n + "_saw_conquest") and not pbs.notice_box_on_last_pages(
                    os.path.join(root, n), script[:at + len(CONQUEST_MARK) + 2 * len(DUMP)]):
                print("FAIL: %s's pages at the conquest show no message box" % n)
                ok = False

        # The ends of turn agree, those of the host's ground turns among them.
        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        for n in procs:
            if len([l for l in traces[n] if ", map -1," in l]) < 2 * TURNS:
                print("FAIL: %s wrote %d ends of turn" % (n, len(traces[n])))
                ok = False
        if not lbs.ground_turn_players(traces["host"]):
            print("FAIL: no end of a ground turn was written")
            ok = False
        shortest = min(len(t) for t in traces.values())
        if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
            print("FAIL: the traces differ")
            ok = False
        # "did not find": a machine was told of a conquest that its own replay had not entered.
        for failure in sp.log_failures(read, procs, ("message dropped", "MPP desync", "End Turn refused", "differs",
                                                     "did not find")):
            print("FAIL: " + failure)
            ok = False
        sp.show_outcome(ok, procs, traces, read, shortest)
    finally:
        ok = sp.finish(root, procs.values(), pngs=True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
