#!/usr/bin/env python3
"""A war of three races on the network, played by three people by clicks and keys alone, with every
waiting page held against what its race may see.

war_by_screens.py HALCY MKDATA

Three real headless programs go from the title to the Battles screen, on to War Setup and its
Network button. The host creates the war and takes the first race as HOST, the second program the
second race as ALPHA, the third the third race as BETA; the host starts. Each player in turn plays
its space turns (the summary's OK, End Turn, Yes) while the two others wait; in turn 1 the host's
player, and then the second player, goes down to its home planet (at peace), opens the purchase
screen there, leaves it and goes back to space. Every waiting program dumps its page and a fresh drawing of it when the other's turn
begins, at each of those steps of the host, and when the player has played.

Checked: every waiting page is its fresh drawing and shows what the rules let the waiting race see
(waiting_views.py, on the view report beside each page: the view where the waiting player last
looked, no unit of another race outside its sight anywhere in the world, no lit reach, no other
race's experience); the ends of turn agree on every machine with the same world checksum, each
player's turns among them; and no program reported a fault, dropped a message, fell out of step or
had an End Turn refused. While a player is on its planet the others show their space map and say
whom they wait for, their panels empty (no menu of their own left standing: waiting_views.py).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv[3:] = ["two"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import land_by_screens as lbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
TURNS = 2
PLAYERS = [("host", "HOST"), ("alpha", "ALPHA"), ("beta", "BETA")]
click, type_text, DUMP, FRESH = pbs.click, pbs.type_text, pbs.DUMP, pbs.FRESH


def set_up():
    """The host creates the war GAMEW and takes the first race; the others join and take the second
    and the third; the host starts once both hold theirs."""
    scripts = {"host": (sp.to_setup(war=True) + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) +
                        type_text("GAMEW") + click(SETUP_START) + "until Select race\nsignal hosted\n" +
                        click(pbs.row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % BACKGROUND +
                        "until ALPHA\nuntil BETA\nuntil 3 in session\n" + click(SLOT_START))}
    # The third program joins once the second holds its race: the two do not join at the same moment
    # (this test is about what the machines show in play, not about joins that cross).
    for slot, (name, player) in enumerate(PLAYERS[1:], 1):
        wait_turn = "waitfor alpha_claimed\n" if name == "beta" else ""
        scripts[name] = (sp.to_setup(war=True) + "waitfor hosted\n" + wait_turn + click(SETUP_FIRST_LIST) +
                         click(SETUP_START) + "until GAMEW\n" + click(SETUP_FIRST_LIST) + click(SETUP_START) +
                         "until Select race\nuntil HOST\n" + click(pbs.row_name(slot)) +
                         type_text(player) + "move %d %d\nwait 100\n" % BACKGROUND +
                         ("signal alpha_claimed\n" if name == "alpha" else ""))
    return scripts


# The host's home planet in its map view at the start of its turns; the Main menu's Buy (on the
# planet's map too) and the purchase screen's Exit.
HOST_HOME, BUY, PURCHASE_EXIT = (188, 403), (572, 379), (508, 452)
# The points of a player's turn where it stops until the others compared their pages (see
# land_by_screens.meet), by the player's turn, and the clicks before each.
# The second player's home planet in its map view at the start of its turns.
ALPHA_HOME = (278, 278)
STOPS = {
    (name, 1): [("planet_1", click(home) + "wait 1500\n" + DUMP), ("buying_1", click(BUY) + "wait 1500\n" + DUMP)]
    for name, home in (("host", HOST_HOME), ("alpha", ALPHA_HOME))
}
# The host's player, then the second player, looks at its home planet and its purchase screen in
# turn 1 (the planet is at peace: no ground turn is asked), leaves both and goes back to space.
AFTER_STOPS = {(name, 1): click(PURCHASE_EXIT) + "wait 1500\n" + click(PLANET_SPACE) + "wait 1500\n" + DUMP
               for name in ("host", "alpha")}


def moves(name, turn, others):
    """A player's clicks in its turn, stopping at each of its STOPS for the others' pages."""
    s = "".join(clicks + lbs.meet(name, others, point) for point, clicks in STOPS.get((name, turn), []))
    return s + AFTER_STOPS.get((name, turn), "")


def waiting(name, player, turn):
    """A program waits through another's turn (play_by_screens.waiting, with the fresh drawings), and
    compares its page with a fresh drawing at each of the player's STOPS too."""
    s = pbs.waiting(name, player, turn, None, fresh=True)
    start = "signal %s_saw_%s_%d_start\n" % (name, player.lower(), turn)
    # The help line names the player waited for where the line holds it with the side's race, and
    # else says the side's race and what it does ("Dragonian: ground turn").
    looks = "".join(lbs.look(name, player.lower(), point, ", " + player if player == "HOST" else "ground turn")
                    for point, _ in STOPS.get((player.lower(), turn), []))
    s = s.replace(start, start + looks, 1)
    # The second player's way back to space comes through the host, maybe after its signal: the page
    # after its moves is taken once the help line names the player waited for again.
    if player == "ALPHA" and (player.lower(), turn) in AFTER_STOPS:
        moved = "waitfor alpha_moved_%d\n" % turn
        s = s.replace(moved, moved + "until , ALPHA\n", 1)
    return s


def scripts():
    s = set_up()
    names = [n for n, _ in PLAYERS]
    for turn in range(1, TURNS + 1):
        for name, player in PLAYERS:
            others = [n for n in names if n != name]
            s[name] += pbs.own_turn(name, others, turn, moves(name, turn, others), fresh=True)
            for o in others:
                s[o] += waiting(o, player, turn)
    s["host"] += "until Space Turn %d\nsignal host_done\nwaitfor finished\n" % (TURNS + 1)
    for name in names[1:]:
        s[name] += "until , HOST\nsignal %s_done\nwaitfor finished\n" % name
    return s


def main():
    root, signals = sp.new_run("halcy_war_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)
    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TRACE": "1"}, procs=procs)
        done = lambda: all(os.path.exists(os.path.join(signals, n + "_done")) for n in procs)
        asked = {}
        if not sp.wait_for(done, sp.time_left(), procs.values(), lambda: pbs.serve_settles(signals, asked)):
            missing = [n for n in procs if not os.path.exists(os.path.join(signals, n + "_done"))]
            print("FAIL: the turns were not all played in time (%s not done; signals: %s)" %
                  (", ".join(missing), " ".join(sorted(os.listdir(signals)))))
            ok = False
        open(os.path.join(signals, "finished"), "w").close()

        # Every waiting page is the page its fresh drawing gives.
        for n in procs:
            for fault in pbs.stale_waiting_pages(os.path.join(root, n), read(n, "script.txt")):
                print("FAIL: %s: %s" % (n, fault))
                ok = False

        # The war is one of three races, each a player's: the host's first page's world has planets
        # of three owners.
        try:
            first = waiting_views.read_report(os.path.join(root, "host", "dump0.view"))
            owners = {p["owner"] for p in first["planets"].values() if p["owner"] >= 0}
        except (OSError, ValueError, IndexError, KeyError):
            owners = set()
        if len(owners) != len(PLAYERS):
            print("FAIL: the war's planets belong to races %s, not to three" % sorted(owners))
            ok = False

        # What each waiting page shows, held against the rules (waiting_views.py); every page dumped
        # with its fresh drawing is a waiting page with its view report.
        dumped = {n: 2 * read(n, "script.txt").count(pbs.FRESH_PAIR) for n in procs}
        for fault in waiting_views.check_run(root, procs, dumped):
            print("FAIL: " + fault)
            ok = False

        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        for n in procs:
            if len(traces[n]) < len(PLAYERS) * TURNS:
                print("FAIL: %s wrote %d ends of turn" % (n, len(traces[n])))
                ok = False
        shortest = min(len(t) for t in traces.values())
        if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
            print("FAIL: the traces differ")
            ok = False
        players = {l.split()[7].rstrip(",") for l in traces["host"]}
        if len(players) < len(PLAYERS):
            print("FAIL: the ends of turn written are those of players %s" % sorted(players))
            ok = False
        for failure in sp.log_failures(read, procs):
            print("FAIL: " + failure)
            ok = False
        sp.show_outcome(ok, procs, traces, read, shortest)
    finally:
        ok = sp.finish(root, procs.values(), pngs=True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
