#!/usr/bin/env python3
"""A network game between two programs that each played or set something else before it.

fresh_starts_by_screens.py HALCY KIT_WRITER battle|war

Two real headless programs go from the title to the Battles screen. The host begins the first
battle alone, leaves it by Options, Files, Battles and Yes, and back on the Battles screen moves the
computer's skill mark to Cadet and lights RPs Only. The other program begins the second battle
alone, leaves it the same way and moves the skill mark to Admiral and the starting RPs scale to its
highest. Then both open the network set-up (for a war by War Setup): the host creates the game and
takes the first race, the other joins and takes the second, the host starts. Each plays its first
turns on (HALCY_NET_PLAY_ON: attacks, moves and purchases in space and on its planets), and then
ends its turns until HALCY_NET_TURNS space turns are played.

Checked: both programs write the same ends of turn with the same world checksums, neither logs a
difference from the other or drops the other, and both end by themselves with status 0 and no
report in a log. Before, the host's battle numbered its units from where the battle played alone
had left the count, and its skill, RPs Only and the other's prestige scale were each machine's own:
the machines parted at the first end of turn.
"""
import os
import sys

sys.dont_write_bytecode = True  # the shared modules leave no cache in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, type_text  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand)

HALCY, KIT_WRITER, KIND = sys.argv[1], sys.argv[2], sys.argv[3]
TURNS = 3
PLAY_ON = 2

# The Battles screen: its first two battles' rows, Begin, the skill scale's marks (Cadet .. Admiral),
# the starting RPs scale's marks (50 % .. 200 %) and RPs Only.
BATTLE_ROWS = [(99, 59), (99, 128)]
BEGIN = (125, 420)
SKILL = [(204 + 18 * i, 421) for i in range(5)]
STARTING_RPS = [(355 + 18 * i, 421) for i in range(5)]
RPS_ONLY = (526, 360)
# The battle's orders and the first turn's summary, each closed by its OK.
ORDERS_OK, FIRST_SUMMARY_OK = (322, 410), (321, 410)
# The map's Options (the Main menu's slot 0), its Files (slot 11), Files' Battles (slot 5), and the
# question's Yes (slot 0).
OPTIONS, FILES, FILES_BATTLES = (572, 99), (572, 407), (572, 239)


def battle_alone(row):
    """From the Battles screen into a battle played alone and back to the Battles screen."""
    return (click(BATTLE_ROWS[row]) + "wait 300\n" + click(BEGIN) + "wait 500\n" + click(ORDERS_OK) + "wait 3000\n" +
            click(FIRST_SUMMARY_OK) + "wait 2000\n" + click(OPTIONS) + click(FILES) + click(FILES_BATTLES) +
            click(YES) + "wait 1500\n")


def scripts():
    war = KIND == "war"
    name = "FRESH" + KIND.upper()
    host_before = battle_alone(0) + click(SKILL[0]) + click(RPS_ONLY)
    # The battle of the session is the host's choice: the other program's row picks nothing there.
    join_before = battle_alone(1) + click(SKILL[4]) + click(STARTING_RPS[4])
    host = (sp.to_setup(battle=host_before, war=war) + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) +
            click(SETUP_NAME) + type_text(name) + click(SETUP_START) + "until Select race\nsignal hosted\n" +
            click(row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % BACKGROUND +
            "until ALPHA\nuntil 2 in session\n" + click(SLOT_START))
    join = (sp.to_setup(battle=join_before, war=war) + "waitfor hosted\n" + click(SETUP_FIRST_LIST) +
            click(SETUP_START) + "until %s\n" % name + click(SETUP_FIRST_LIST) + click(SETUP_START) +
            "until Select race\nuntil HOST\n" + click(row_name(1)) + type_text("ALPHA") +
            "move %d %d\nwait 100\n" % BACKGROUND)
    return {"host": host, "join": join}


def main():
    root, signals = sp.new_run("halcy_fresh_starts_")
    port = hp.port_block()
    procs = {}
    ok = True
    try:
        sp.start_all(HALCY, KIT_WRITER, root, scripts(), port, signals,
                     {"HALCY_NET_TURNS": str(TURNS), "HALCY_NET_PLAY_ON": str(PLAY_ON)}, procs=procs)
        # Both end by themselves once they have played their turns.
        if not sp.wait_for(lambda: all(p.poll() is not None for p in procs.values()), sp.time_left()):
            print("FAIL: the programs did not end in time")
            ok = False
        read = sp.reader(root)
        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        shortest = min(len(t) for t in traces.values())
        if shortest < 2 * TURNS - 1:
            print("FAIL: too few ends of turn: host %d, joined %d" % (len(traces["host"]), len(traces["join"])))
            ok = False
        elif traces["host"][:shortest] != traces["join"][:shortest]:
            print("FAIL: the traces differ")
            ok = False
        found = sp.log_failures(read, procs, notes=("MPP desync", "differs", "message dropped"))
        for line in found:
            print("FAIL: " + line)
        ok = ok and not found
        sp.show_outcome(ok, list(procs), traces, read, shortest)
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
