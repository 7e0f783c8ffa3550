#!/usr/bin/env python3
"""The autosaves of a network game, loaded on every machine after a crash, by clicks and keys alone.

autosave_by_screens.py HALCY MKDATA

A host, a second player (ALPHA) and a watcher set up a network battle on the set-up screens and
play, the autosave on (the kit's configuration leaves it on) but on ALPHA's machine, whose
configuration turns it off (a network game saves alike everywhere): the host's turn 1 and ALPHA's turn 1
with a move each, the host's turn 2. Every machine, the watcher's too, must write each autosave at
each human side's end of turn: slot 6 ("auto0") after the host's turn 1, slot 7 ("auto1") after
ALPHA's, slot 6 ("auto2") after the host's turn 2, the same world on every machine. Then the host's
program crashes (it is killed), ALPHA's player quits by Esc and Yes once it is told the game was
lost, and the watcher closes its window.

Each autosave slot is then loaded on every machine, the programs started in several orders (the
reconnection waits for those that come later): slot 6 goes on at the end of the host's turn 2, slot
7 at the end of ALPHA's turn 1; the side whose turn the autosave ended ends it again by End Turn,
and from there every program's network script plays on (HALCY_NET_PLAY_ON) to the end of space turn
3: each human side moves ships towards the other, attacks what comes in reach, buys, goes down to a
planet of its own, moves and buys there and comes back.

Checked: every machine wrote each autosave with the same world; after each load every machine
loaded the same world, every side came back (no machine was told its saved game differs), the first
end of turn is the one the autosave was written at, with its world, each human side moved units
after the load, and the ends of turn agree on every machine with the same world checksums; no
program reported a fault, dropped a message, fell out of step or had an End Turn refused.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
sys.argv[3:] = ["three"]
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import save_by_screens as sbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
click, DUMP = pbs.click, pbs.DUMP
NAMES = ["host", "alpha", "watch"]
# The autosaves of the first run: their slots and descriptions, and the end of turn (its place in
# the first run's trace) each was written at.
AUTOSAVES = {6: "auto2", 7: "auto1"}
SAVED_AT = {6: 2, 7: 1}
BOX_OK = sbs.BOX_OK


def first_run():
    """Set-up, a turn each with a move, the host's turn 2; then the crash and the quits."""
    host, alpha, watch = pbs.set_up(True)
    host += pbs.own_turn("host", ["alpha", "watch"], 1, sbs.FIRST_MOVES["host"])
    host += pbs.waiting("host", "ALPHA", 1, None)
    host += pbs.own_turn("host", ["alpha", "watch"], 2, "") + "waitfor finished\n"
    alpha += pbs.waiting("alpha", "HOST", 1, None)
    alpha += pbs.own_turn("alpha", ["host", "watch"], 1, sbs.FIRST_MOVES["alpha"])
    alpha += pbs.waiting("alpha", "HOST", 2, None)
    # The host's program is gone: the game goes on alone, and its player quits.
    alpha += "until Space Turn 2\nwaitfor host_gone\n" + click(SUMMARY_OK) + "wait 500\nuntil network game was lost\n"
    alpha += DUMP + sbs.quit_by_keys() + "waitfor finished\n"
    watch += pbs.waiting("watch", "HOST", 1, None) + pbs.waiting("watch", "ALPHA", 1, None)
    watch += pbs.waiting("watch", "HOST", 2, None) + "waitfor host_gone\nwait 500\n" + DUMP + "close\n"
    return {"host": host, "alpha": alpha, "watch": watch}


def end_saved_turn(name, others, turn):
    """The turn the autosave ended goes on where it was: its player ends it again, once the `others`
    showed that they wait for it (see play_by_screens.waiting: a turn is seen while it lasts)."""
    return ("until Main\nwait 300\n" + DUMP + "waitfor all_back\n" +
            "".join("waitfor %s_saw_%s_%d\n" % (o, name, turn) for o in others) + click(END_TURN) + "wait 200\n" +
            click(YES) + "wait 300\nsignal %s_ended_saved\n" % name)


# The network scripts play on after the input scripts to the end of this space turn (as the trace
# counts them).
PLAYED_TO = 3


def load_run(slot):
    """The slot loaded on every machine; the side whose turn it ended ends it again. The input
    scripts end there: the network scripts play on."""
    load = sbs.load_by_screens().replace(click(sbs.SLOT_BUTTON), click((210, 126 + 25 * slot)))
    ender = "host" if slot == 6 else "alpha"
    # Slot 6 ends the host's turn 2, which ALPHA waits for; slot 7 ALPHA's turn 1, which the host
    # waits for.
    other, turn = ("alpha", 2) if slot == 6 else ("host", 1)
    scripts = {}
    for n in NAMES:
        scripts[n] = load + "until Waiting for\nsignal %s_waits\n" % n
        if n == ender:
            scripts[n] += end_saved_turn(n, [other], turn)
        elif n == other:
            scripts[n] += "waitfor all_back\n" + pbs.waiting(n, ender.upper(), turn, None)
        else:
            scripts[n] += "waitfor all_back\n"
    return scripts


def autosave(root, name, slot):
    """The bytes of a machine's autosave slot (b"" when it has none)."""
    try:
        with open(os.path.join(root, name, "save", "game%d.sav" % slot), "rb") as f:
            return f.read()
    except OSError:
        return b""


def autosaves_written(root):
    """Every machine's slots 6 and 7 hold the autosaves of the first run's last two ends of turn."""
    return all(("%s\0" % AUTOSAVES[slot]).encode() in autosave(root, n, slot)[4:20] for n in NAMES for slot in AUTOSAVES)


def main():
    root = sp.new_run("halcy_autosave_")[0]
    port = hp.port_block()
    ok = True
    runs = []
    crashed = None
    started = time.monotonic()
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))
        with open(os.path.join(root, "alpha", "log", "halcy.cfg"), "a") as cfg:
            cfg.write("AUTOSAVE 0\n")

        # The first run: the turns with their autosaves, the host's crash, the others' quits.
        run = sbs.Run(root, port, "first", NAMES)
        runs.append(run)
        for name, script in first_run().items():
            run.start(name, script)
        if not run.wait(lambda: autosaves_written(root) and run.seen("host_ended_2")):
            print("FAIL: the autosaves were not written alike on every machine: %s" %
                  {n: [autosave(root, n, s)[4:20].split(b"\0")[0] for s in AUTOSAVES] for n in NAMES})
            ok = False
        crashed = run.procs["host"]
        crashed.kill()
        crashed.wait()
        open(os.path.join(run.signals, "host_gone"), "w").close()
        if not run.wait(lambda: all(run.procs[n].poll() is not None for n in NAMES[1:]), all_alive=False):
            print("FAIL: not every program was ended by its player: %s" %
                  [n for n in NAMES[1:] if run.procs[n].poll() is None])
            ok = False
        firsts = run.finish()
        ok = sbs.agree("before the crash", firsts, 2) and ok
        if not ok:
            return 1
        saves = {n: {s: autosave(root, n, s) for s in AUTOSAVES} for n in NAMES}

        # Each slot loaded on every machine, the programs started in another order each time.
        orders = [(6, ["host", "alpha", "watch"]), (7, ["watch", "alpha", "host"]), (6, ["alpha", "watch", "host"]),
                  (7, ["host", "watch", "alpha"])]
        for slot, order in orders:
            for n in NAMES:
                with open(os.path.join(root, n, "save", "game%d.sav" % slot), "wb") as f:
                    f.write(saves[n][slot])
            label = "slot%d_%s" % (slot, order[0])
            run = sbs.Run(root, port, label, NAMES)
            runs.append(run)
            scripts = load_run(slot)
            # Each program starts once the one before it is loaded and looks for the others.
            previous = None
            for n in order:
                if previous:
                    run.wait(lambda: run.seen("%s_waits" % previous) or
                             "MPP reconnect" in run.read(previous, "log/halcy.out"))
                run.start(n, scripts[n], sbs.play_on(PLAYED_TO))
                previous = n
            if run.wait(lambda: all("every side is back" in run.read(n, "log/halcy.out") for n in NAMES)):
                open(os.path.join(run.signals, "all_back"), "w").close()
            else:
                print("FAIL: %s: not every side came back: %s" %
                      (label, [n for n in NAMES if "every side is back" not in run.read(n, "log/halcy.out")]))
                ok = False
            for fault in sbs.played_on(run, NAMES, ["host", "alpha"]):
                print("FAIL: " + fault)
                ok = False
            traces = run.finish()
            # The saved turn's end again, and both sides' turns of space turn 2 at least.
            ok = sbs.agree(label, traces, 3) and ok
            # The game goes on at the end of turn the autosave was written at: the turn it ends
            # again is the one the first run ended there, with the same world.
            saved_at = firsts["host"][SAVED_AT[slot]]
            if traces["host"][:1] != [saved_at]:
                print("FAIL: %s: the first end of turn after the load is %s, not %r" % (label, traces["host"][:1],
                                                                                       saved_at))
                ok = False
            loaded = {n: re.findall(r"MPP reconnect: loaded world checksum (-?\d+)",
                                    run.read(n, "log/%s_halcy.out" % label)) for n in NAMES}
            if len({tuple(v) for v in loaded.values()}) != 1 or not loaded["host"]:
                print("FAIL: %s: the machines loaded different worlds: %s" % (label, loaded))
                ok = False
            for n in NAMES:
                if sbs.DIFFERS in run.read(n, "log/%s_halcy.out" % label):
                    print("FAIL: %s: %s was told a saved game differs" % (label, n))
                    ok = False
            if not ok:
                break

        for fault in sbs.bad_lines(runs, NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: both autosaves written alike on %d machines, each loaded in %d orders and played on in step "
                  "(%.0f s)" % (len(NAMES), len(orders), time.monotonic() - started))
        else:
            sbs.print_logs(runs, NAMES, traces=True, tail=2500)
    finally:
        # The host of the first run is killed on purpose: its crash is what the autosave is for.
        ok = sp.finish(root, [p for r in runs for p in r.procs.values()], killed=[crashed] if crashed else []) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
