#!/usr/bin/env python3
"""Three real game programs set up a network game on the screens, by input scripts alone.

set_up_games.py HALCY MKDATA battle|war

Each program runs headless in a game folder of its own with the data kit. From the title each
goes to the Battles screen (and, for a war, on to War Setup), opens the network set-up with its
Network button, and then: the host creates a game and takes the first race; the second program
joins and takes the second race; the third joins and types into the second race's row while it is
still free, and presses Enter only after the host has given that race to the second program: its
screen, which heard of that while the field stood, refuses the claim and says so. In a battle the
third program then watches; in a war it takes the third race. The host starts the game once the
third program has shown the refusal;
every program plays its turns (HALCY_NET_TURNS), writes one line with the whole world's checksum
at every end of turn and ends with status 0. The three traces must agree.

The scripts wait for each other through texts their screens show (`until`) and through signal
files in a shared folder (`signal`, `waitfor`). Every wait is bounded; the driver ends only the
processes it started. More steps (saving, restarting, chat) add lines to the three scripts.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, type_text  # noqa: E402  (the shared steps)
from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand)

HALCY, MKDATA, KIND = sys.argv[1], sys.argv[2], sys.argv[3]
TURNS = 3


def to_setup():
    return sp.to_setup(war=KIND == "war")


def join_game():
    # The provider, Start (the sessions are listed), the first session, Start.
    return (click(SETUP_FIRST_LIST) + click(SETUP_START) + "until GAME%s\n" % KIND.upper() +
            click(SETUP_FIRST_LIST) + click(SETUP_START) + "until Select race\n")


def scripts():
    host = (to_setup() + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) +
            type_text("GAME" + KIND.upper()) + click(SETUP_START) + "until Select race\n" + "signal hosted\n" +
            click(row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % BACKGROUND +
            "until ALPHA\nsignal alpha_held\n" + "waitfor beta_refused\n")
    if KIND == "war":
        host += "until BETA\n"
    host += "until 3 in session\n" + click(SLOT_START)

    alpha = (to_setup() + "waitfor hosted\n" + join_game() + "until HOST\n" + "waitfor beta_typing\n" +
             click(row_name(1)) + type_text("ALPHA") + "move %d %d\nwait 100\n" % BACKGROUND)

    beta = (to_setup() + "waitfor hosted\n" + join_game() + "until HOST\n" + click(row_name(1)) +
            type_text("BETA", enter=False) + "signal beta_typing\nwaitfor alpha_held\nkey RETURN\nwait 100\n" +
            "move %d %d\nwait 100\n" % BACKGROUND + "until Refused\nsignal beta_refused\n")
    if KIND == "war":
        beta += click(row_name(2)) + type_text("BETA") + "move %d %d\nwait 100\n" % BACKGROUND
    return {"host": host, "alpha": alpha, "beta": beta}


def main():
    root, signals = sp.new_run("halcy_setup_")
    port = hp.port_block()
    procs = {}
    ok = True
    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TURNS": str(TURNS)}, procs=procs)
        sp.wait_for(lambda: all(p.poll() is not None for p in procs.values()), sp.time_left())
        if any(p.poll() is None for p in procs.values()):
            print("FAIL: the programs did not end in time")
            ok = False
        # Each program ends by itself once it has played its turns, with status 0.
        for n, p in procs.items():
            if p.poll() not in (None, 0):
                print("FAIL: %s ended with status %d" % (n, p.returncode))
                ok = False

        read = sp.reader(root)

        traces = {n: read(n, "log/nettrace.txt").splitlines() for n in procs}
        for n in procs:
            if len(traces[n]) < 2 * TURNS - 1:
                print("FAIL: %s wrote %d ends of turn" % (n, len(traces[n])))
                ok = False
        shortest = min(len(t) for t in traces.values())
        if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
            print("FAIL: the traces differ")
            ok = False
        if "race slot 1 is held by another player" not in read("beta", "log/halcy.out"):
            print("FAIL: the third program's claim of a held race was not refused")
            ok = False
        for n in procs:
            if "MPP desync" in read(n, "log/halcy.out"):
                print("FAIL: %s logged a desynchronisation" % n)
                ok = False
        if not ok:
            for n in procs:
                print("---", n, "trace:\n" + "\n".join(traces[n]))
                print("---", n, "stderr:\n" + read(n, "stderr.txt")[-2000:])
                print("---", n, "log tail:\n" + read(n, "log/halcy.out")[-3000:])
        else:
            print("ok: %d ends of turn agree on three programs" % shortest)
            print("\n".join(traces["host"]))
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
