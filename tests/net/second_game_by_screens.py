#!/usr/bin/env python3
"""A second network game in the same programs, after the first was left.

second_game_by_screens.py HALCY MKDATA host|join

Three real headless programs, each in a game folder of its own with the data kit and an input
script. In the first game "ONE", set up on the network screens, the first program hosts and takes
the first race, the second joins and takes the second; the host starts. The host ends its first
turn, the second ends its own, and in its second turn the host leaves by Options, Files, Battles
and Yes, and opens the network set-up again from the Battles screen. The second program is told
that the network game was lost, plays its own turn alone up to its summary and leaves the same way.
Then the second game "TWO" is set up on the same screens:
- host: the first program hosts again, the second joins it;
- join: the second program hosts, the first joins it.
A third program, fresh, joins the game's host in both and watches. Once their scripts have run
out, the programs play the game's first two space turns (HALCY_NET_TURNS) and end by themselves.

Checked: the second game began on every program and its ends of turn agree with the same world
checksums on all three, the first game's ends of turn agree on the two that played it, no program
logged a difference or a dropped message, and every program ended by itself with status 0 and no
report in a log. Before, a program that had left a network game set the next one up as if it were
still playing the first: as host it never took a claim ("QUEEN" never showed), as a joined machine
it never heard the host's race slots ("KING" never showed); and its set-up screen, opened again,
still had Create chosen.
"""
import os
import sys

sys.dont_write_bytecode = True  # the shared modules leave no cache in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, to_setup, type_text  # noqa: E402  (the shared steps)
from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand)

HALCY, MKDATA, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
# The second game's first two space turns are played (each side ends each once); the programs end as
# the third begins.
TURNS = 2
LOST = "The network game was lost"
# The map's Options (the Main menu's slot 0), its Files (slot 11) and Files' Battles (slot 5); a
# notice's OK.
OPTIONS, FILES, FILES_BATTLES = (572, 99), (572, 407), (572, 239)
BOX_OK = (320, 280)


def leave_to_battles():
    """From the map of the player's own turn to the Battles screen, and on to the network set-up."""
    return (click(OPTIONS) + click(FILES) + click(FILES_BATTLES) + click(YES) + "wait 1500\n" +
            click(BATTLES_NETWORK) + "until Multi-Player Setup\n")


def host_game(name, player):
    """On the network set-up: creates the game and takes its first race."""
    return (click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) + type_text(name) +
            click(SETUP_START) + "until Select race\n" + click(row_name(0)) + type_text(player) +
            "move %d %d\nwait 100\nsignal hosted_%s\n" % (BACKGROUND + (name,)))


def start_game(claimant, machines, watcher=""):
    """The host starts once the second race is claimed, `machines` programs are in the session and
    the `watcher` showed the host's player (a start before would take its race-slot screen away)."""
    waits = "until %s\nuntil %d in session\n" % (claimant, machines)
    if watcher:
        waits += "waitfor %s_in\n" % watcher
    return waits + click(SLOT_START)


def join_game(name, host_player):
    """On the network set-up: the provider and Start list the games (once the host made its own),
    the game and Start join it; its race-slot screen shows the host's player."""
    return ("waitfor hosted_%s\n" % name + click(SETUP_FIRST_LIST) + click(SETUP_START) + "until %s\n" % name +
            click(SETUP_FIRST_LIST) + click(SETUP_START) + "until Select race\nuntil %s\n" % host_player)


def claim(row, player):
    return click(row_name(row)) + type_text(player) + "move %d %d\nwait 100\n" % BACKGROUND


def scripts():
    first = (to_setup() + host_game("ONE", "HOST") + start_game("ALPHA", 2) +
             "until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + click(END_TURN) + "wait 200\n" +
             click(YES) + "wait 300\n" + "until Space Turn 2\n" + click(SUMMARY_OK) + "wait 500\n" +
             leave_to_battles())
    second = (to_setup() + join_game("ONE", "HOST") + claim(1, "ALPHA") + "until Space Turn 1\n" +
              click(SUMMARY_OK) + "wait 500\n" + click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n" +
              # The host leaves (at the latest when its set-up looks for games or makes one, which
              # closes the first game's session): this program plays on alone and leaves in its own
              # next turn.
              "until %s\n" % LOST + click(BOX_OK) + "wait 500\nuntil Space Turn 2\n" + click(SUMMARY_OK) +
              "wait 500\n" + leave_to_battles())
    third = to_setup()
    if CASE == "host":
        first += host_game("TWO", "KING") + start_game("QUEEN", 3, "third")
        second += join_game("TWO", "KING") + claim(1, "QUEEN")
    else:
        # The first program looks for games before the second made one: its search finds none.
        first += (click(SETUP_FIRST_LIST) + click(SETUP_START) + "wait 500\n" + join_game("TWO", "KING") +
                  claim(1, "QUEEN"))
        second += host_game("TWO", "KING") + start_game("QUEEN", 3, "third")
    third += join_game("TWO", "KING") + "signal third_in\n"
    return {"first": first, "second": second, "third": third}


def ends_of_turn(read, name):
    return [l for l in read(name, "log/nettrace.txt").splitlines() if l]


def main():
    root, signals = sp.new_run("halcy_second_game_")
    port = hp.port_block()
    procs = {}
    ok = True
    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TURNS": str(TURNS)}, procs=procs)
        # Each ends by itself once it has played the second game's turn.
        if not sp.wait_for(lambda: all(p.poll() is not None for p in procs.values()), sp.time_left()):
            print("FAIL: the programs did not end in time")
            ok = False
        read = sp.reader(root)
        traces = {n: ends_of_turn(read, n) for n in procs}
        # The third program played the second game alone; the others the first game's two turns before.
        second_game = len(traces["third"])
        if second_game < 2:
            print("FAIL: the second game's first turn was not played: the third program wrote %d ends of turn" %
                  second_game)
            ok = False
        for n in ("first", "second"):
            if len(traces[n]) != 2 + second_game or traces[n][2:] != traces["third"]:
                print("FAIL: %s's ends of turn are not the first game's two and the third's" % n)
                ok = False
        if traces["first"][:2] != traces["second"][:2]:
            print("FAIL: the first game's ends of turn differ")
            ok = False
        found = sp.log_failures(read, procs, notes=("MPP desync", "differs", "message dropped"))
        for line in found:
            print("FAIL: " + line)
        ok = ok and not found
        if ok:
            print("ok: the second game's %d ends of turn agree on three programs" % second_game)
            print("\n".join(traces["first"]))
        else:
            sp.show_failure(list(procs), traces, read)
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
