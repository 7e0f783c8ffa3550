#!/usr/bin/env python3
"""A network war saved while the host's player looks at its own planet, loaded on every machine: each
machine shows what live play shows it. By clicks and keys alone.

load_views_by_screens.py HALCY MKDATA

The first run: three real headless programs set up a war of three races on War Setup's network
screens as war_by_screens.py does (the host's race, ALPHA's and BETA's). In its first turn the host's
player goes down to its home planet (at peace) and saves there through Options, Files, Save: every
machine saves at once; then the programs are ended.

The second run: every program loads the save through the Battles screen's Load (the host first,
which waits for the others). Once every side is back each machine dumps its page with its view
report: the host, whose turn goes on, shows its planet; ALPHA and BETA, whose races never saw it,
show their own space maps, as they did while the host looked at its planet in live play. The host
goes back to space and ends its turn; ALPHA plays its turn. From there every program's network
script plays on (HALCY_NET_PLAY_ON: each side buys on a planet of its own, moves there, and moves and
fights with what it has) to the end of space turn 3.

Checked: the host's page after the load shows the planet played; every waiting page shows what the
rules let the waiting race see (waiting_views.py: the space map, not another side's planet where the
race takes no part); the machines loaded one world; each human side played on; the ends of turn
agree on every machine with the same world checksum; no program reported a fault, dropped a message,
fell out of step or had an End Turn refused.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv[3:] = ["three"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import save_by_screens as sbs  # noqa: E402
import war_by_screens as wbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
NAMES = ["host", "alpha", "beta"]
click, DUMP = pbs.click, pbs.DUMP
# The second run's network scripts play on after the input scripts to the end of this space turn
# (as the trace counts them).
PLAYED_TO = 3


def first_run():
    """The war's set-up; the host's player goes down to its home planet and saves there."""
    s = wbs.set_up()
    s["host"] += ("until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + click(wbs.HOST_HOME) + "wait 1500\n" +
                  DUMP + sbs.save_by_screens() + "waitfor all_saved\nwaitfor finished\n")
    for name in NAMES[1:]:
        s[name] += "until , HOST\nwaitfor all_saved\nwaitfor finished\n"
    return s


def second_run():
    """The save loaded everywhere; each machine's page once every side is back; the host goes back to
    space and ends its turn, ALPHA plays its turn (ended once the host and BETA showed whom they wait
    for: a page of another's turn is seen while the turn lasts, whatever the machine's speed). The
    input scripts end there: the network scripts play on."""
    back = "until Waiting for\nsignal %s_waits\nwaitfor all_back\nwait 500\n" + DUMP + "signal %s_shown\n"
    host = sbs.load_by_screens() + back % ("host", "host") + "waitfor alpha_shown\nwaitfor beta_shown\n"
    host += click(PLANET_SPACE) + "wait 1500\n" + click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n"
    host += "until , ALPHA\nsignal host_saw_alpha_1\nsignal host_done\n"
    alpha = sbs.load_by_screens() + back % ("alpha", "alpha") + pbs.own_turn("alpha", ["host", "beta"], 1, "")
    alpha += "signal alpha_done\n"
    beta = sbs.load_by_screens() + back % ("beta", "beta")
    beta += "until , ALPHA\nsignal beta_saw_alpha_1\nsignal beta_done\n"
    return {"host": host, "alpha": alpha, "beta": beta}


def main():
    root = sp.new_run("halcy_load_views_")[0]
    port = hp.port_block()
    ok = True
    runs = []
    started = time.monotonic()
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))
        save = lambda n: os.path.join(root, n, "save", "game%d.sav" % sbs.SAVE_SLOT)

        run = sbs.Run(root, port, "first", NAMES)
        runs.append(run)
        for name, script in first_run().items():
            run.start(name, script)
        saved = lambda: all(os.path.exists(save(n)) for n in NAMES) and all(
            "network save into game%d.sav done" % sbs.SAVE_SLOT in run.read(n, "log/halcy.out") for n in NAMES[1:])
        if not run.wait(saved):
            print("FAIL: the network save was not made on every machine")
            ok = False
        open(os.path.join(run.signals, "all_saved"), "w").close()
        run.finish()
        if not ok:
            return 1

        run = sbs.Run(root, port, "second", NAMES)
        runs.append(run)
        first_dump = dict(run.first_dump)
        run.start_in_order(second_run(), [("host", None), ("alpha", "host_waits"), ("beta", "host_waits")],
                           sbs.play_on(PLAYED_TO))
        if run.wait(lambda: all("every side is back" in run.read(n, "log/halcy.out") for n in NAMES)):
            open(os.path.join(run.signals, "all_back"), "w").close()
        else:
            print("FAIL: not every side came back")
            ok = False
        if not run.wait(lambda: all(run.seen(n + "_done") for n in NAMES)):
            print("FAIL: the turns were not all played in time (%s not done)" %
                  ", ".join(n for n in NAMES if not run.seen(n + "_done")))
            ok = False
        for fault in sbs.played_on(run, NAMES, NAMES):
            print("FAIL: " + fault)
            ok = False
        traces = run.finish()
        # The host's and ALPHA's turns by clicks, BETA's and every side's turns of space turns 1 and 2
        # played on.
        ok = sbs.agree("after the load", traces, 7) and ok
        loaded = {n: re.findall(r"MPP reconnect: loaded world checksum (-?\d+)", run.read(n, "log/second_halcy.out"))
                  for n in NAMES}
        if len({tuple(v) for v in loaded.values()}) != 1 or not loaded["host"]:
            print("FAIL: the machines loaded different worlds: %s" % loaded)
            ok = False

        # The host's turn goes on where its player was: on its planet.
        try:
            shown = waiting_views.read_report(os.path.join(root, "host", "dump%d.view" % (first_dump["host"] + 1)))
            if shown["shown"] == -1 or shown["shown"] != shown["played"] or not shown["local_turn"]:
                print("FAIL: the host's page after the load shows map %d (played %d, own turn %d), not its planet" %
                      (shown["shown"], shown["played"], shown["local_turn"]))
                ok = False
        except (OSError, ValueError, IndexError, KeyError) as e:
            print("FAIL: the host's page after the load has no view report: %s" % e)
            ok = False
        # The others show what their races may see: their space maps, not the host's planet.
        for fault in waiting_views.check_run(root, NAMES[1:]):
            print("FAIL: " + fault)
            ok = False

        for fault in sbs.bad_lines(runs, NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: the save made on the host's planet loaded on %d machines, each showing its own view (%.0f s)" %
                  (len(NAMES), time.monotonic() - started))
        else:
            sbs.print_logs(runs, NAMES, tail=2000)
    finally:
        ok = sp.finish(root, [p for r in runs for p in r.procs.values()]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
