#!/usr/bin/env python3
"""A network game between two programs that each played or set something else before it.

fresh_starts_by_screens.py HALCY KIT_WRITER battle|war|after_war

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

after_war: three sessions side by side, their programs started afresh or first playing a war alone
(War Setup, one Human row and two Computer rows, Begin War, End Turn, and at its second turn
Options, Files, Battles and Yes): a network battle that such a veteran hosts and a fresh program
joins, one that a fresh program hosts and a veteran joins, and a network war between two veterans.
Checked as above, for each session. Before, a veteran's battle began in the middle of the war's
turn: it skipped the start of the first turn, played a leftover end of a turn with the war's count
of players and gave the turn to the side it had left, and the host dropped the other machine at
its first end of turn.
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


# War Setup: race r's Human button at (142, 37 + 40 r), its Computer button 17 lower; Begin War.
HUMAN, COMPUTER = (lambda r: (142, 37 + 40 * r)), (lambda r: (142, 54 + 40 * r))
BEGIN_WAR = (573, 416)


def war_alone():
    """From the Battles screen into a war of one human and two computers played alone: the first turn
    ended, and at the second the war left by Options, Files, Battles and Yes for the Battles screen."""
    return (click(BATTLES_WAR_SETUP) + "wait 800\n" + click(HUMAN(0)) + click(COMPUTER(1)) + click(COMPUTER(2)) +
            click(BEGIN_WAR) + "wait 3000\nuntil Space Turn 1\n" + click(SUMMARY_OK) + "wait 2000\n" +
            click(END_TURN) + "wait 300\n" + click(YES) + "wait 3000\nuntil Space Turn 2\n" + click(SUMMARY_OK) +
            "wait 2000\n" + click(OPTIONS) + click(FILES) + click(FILES_BATTLES) + click(YES) + "wait 1500\n")


def battle_alone(row):
    """From the Battles screen into a battle played alone and back to the Battles screen."""
    return (click(BATTLE_ROWS[row]) + "wait 300\n" + click(BEGIN) + "wait 500\n" + click(ORDERS_OK) + "wait 3000\n" +
            click(FIRST_SUMMARY_OK) + "wait 2000\n" + click(OPTIONS) + click(FILES) + click(FILES_BATTLES) +
            click(YES) + "wait 1500\n")


def scripts(name, war, host_before, join_before):
    """The scripts of a session's host and the program that joins it, each after what it did before."""
    host = (sp.to_setup(battle=host_before, war=war) + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) +
            click(SETUP_NAME) + type_text(name) + click(SETUP_START) + "until Select race\nsignal hosted\n" +
            click(row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % BACKGROUND +
            "until ALPHA\nuntil 2 in session\n" + click(SLOT_START))
    join = (sp.to_setup(battle=join_before, war=war) + "waitfor hosted\n" + click(SETUP_FIRST_LIST) +
            click(SETUP_START) + "until %s\n" % name + click(SETUP_FIRST_LIST) + click(SETUP_START) +
            "until Select race\nuntil HOST\n" + click(row_name(1)) + type_text("ALPHA") +
            "move %d %d\nwait 100\n" % BACKGROUND)
    return {"host": host, "join": join}


def sessions():
    """Each session of the case: its folder, its name, whether it is a war, and the scripts of its host
    and of the program that joins it."""
    if KIND == "after_war":
        return [("veteran_hosts", "VETHOST", False, war_alone(), ""),
                ("veteran_joins", "VETJOIN", False, "", war_alone()),
                ("veterans_war", "VETWAR", True, war_alone(), war_alone())]
    host_before = battle_alone(0) + click(SKILL[0]) + click(RPS_ONLY)
    # The battle of the session is the host's choice: the other program's row picks nothing there.
    join_before = battle_alone(1) + click(SKILL[4]) + click(STARTING_RPS[4])
    return [(".", "FRESH" + KIND.upper(), KIND == "war", host_before, join_before)]


def check_session(root, names):
    """Whether the session's programs wrote the same ends of turn, enough of them, and logged no
    difference from each other."""
    ok = True
    read = sp.reader(root)
    traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in names}
    shortest = min(len(t) for t in traces.values())
    if shortest < 2 * TURNS - 1:
        print("FAIL: %s: too few ends of turn: host %d, joined %d" % (root, len(traces["host"]), len(traces["join"])))
        ok = False
    elif traces["host"][:shortest] != traces["join"][:shortest]:
        print("FAIL: %s: the traces differ" % root)
        ok = False
    found = sp.log_failures(read, names, notes=("MPP desync", "differs", "message dropped"))
    for line in found:
        print("FAIL: %s: %s" % (root, line))
    ok = ok and not found
    sp.show_outcome(ok, list(names), traces, read, shortest)
    return ok


def main():
    root, _ = sp.new_run("halcy_fresh_starts_")
    procs = {}
    runs = []
    ok = True
    try:
        for folder, name, war, host_before, join_before in sessions():
            # Each session with its own ports and signals, so that the sessions find only their own.
            run = os.path.normpath(os.path.join(root, folder))
            signals = os.path.join(run, "signals")
            os.makedirs(signals, exist_ok=True)
            started = {}
            sp.start_all(HALCY, KIT_WRITER, run, scripts(name, war, host_before, join_before),
                         hp.port_block(" ".join([os.path.basename(sys.argv[0]), KIND, folder])), signals,
                         {"HALCY_NET_TURNS": str(TURNS), "HALCY_NET_PLAY_ON": str(PLAY_ON)}, procs=started)
            runs.append((run, list(started)))
            procs.update({(run, n): p for n, p in started.items()})
        # Each program ends by itself once it has played its turns.
        if not sp.wait_for(lambda: all(p.poll() is not None for p in procs.values()), sp.time_left()):
            print("FAIL: the programs did not end in time")
            ok = False
        for run, names in runs:
            ok = check_session(run, names) and ok
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
