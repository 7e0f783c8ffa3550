#!/usr/bin/env python3
"""A network war saved by the player of a machine that is not the host, in its ground turn and in its
space turn, by clicks alone; every machine loads each save and the war goes on in step.

save_in_turn_by_screens.py HALCY MKDATA STAGE SAVED_WORLD

The war of three races is set up, saved by the host and readied for an invasion as
war_invasion_by_screens.py does (STAGE is stage_war_invasion); every machine loads it, and the host
lands on ALPHA's home and invades. In ALPHA's defence (its own ground turn) ALPHA's player saves
through Options, Files, Save into slot 8; in ALPHA's space turn the Main menu's fast Save writes
slot 9. Each save must be made by every machine at once (the driver waits for every machine's file
and the log line of each machine that received it). Then every program is ended and started again
twice: once every machine loads slot 9 (ALPHA's space turn goes on: ALPHA and BETA end their turns
until the host's next one), once slot 8 (ALPHA's ground turn goes on: ALPHA ends it, the host goes
back to space and ends its turn, ALPHA plays its space turn). After each load and those turns every
program's network script plays on (HALCY_NET_PLAY_ON: moves, fights and purchases in space and on
the planets) to the end of space turn 3.

Checked: every machine wrote both saves; after each load the machines loaded one world, every side
moved units in the turns played on, and the ends of turn agree on every machine with the same world
checksums; after the load of slot 8 every waiting
page of the host and BETA shows what live play shows it (waiting_views.py: BETA, whose race takes no
part on the planet, its space map); after each run each autosave slot holds the same game on every
machine: the same description and the same world checksum, by which a reconnection knows a saved
game (SAVED_WORLD, the saved_world tool, loads a save and prints it); no program reported a fault,
dropped a message, fell out of step or had an End Turn refused.
"""
import os
import re
import subprocess
import sys
import time

SAVED_WORLD = sys.argv[4]  # read before the imported drivers take the arguments over
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import war_invasion_by_screens as wib  # noqa: E402  (reads HALCY, MKDATA and STAGE from sys.argv)
import play_by_screens as pbs  # noqa: E402
import save_by_screens as sbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

NAMES, MKDATA = wib.NAMES, pbs.MKDATA
click, type_text, DUMP = pbs.click, pbs.type_text, pbs.DUMP
GROUND_SLOT, SPACE_SLOT = 8, 9
# The Main menu in space leaves slot 5 free: the fast Save stands there. The Files menu's Main is its
# slot 0 (the panel shows the Files menu again after the save screen's Cancel).
FAST_SAVE, FILES_MAIN = (572, 239), (572, 99)
# After each load the network scripts play on after the input scripts to the end of this space turn
# (as the trace counts them).
PLAYED_TO = 3


def files_save(slot, name):
    """Options, Files, Save; the slot named and saved; once every machine saved, Cancel and Main."""
    return (click(sbs.OPTIONS) + click(sbs.FILES) + click(sbs.FILES_SAVE) + "until Save Game\nwait 200\n" +
            click((210, 126 + 25 * slot)) + type_text(name) + click(sbs.SAVE_OK) + "wait 500\n" + DUMP +
            "waitfor saved_%d\n" % slot + click(sbs.SAVE_CANCEL) + "wait 300\n" + click(FILES_MAIN) + "wait 300\n" +
            DUMP)


def second_run():
    """The invasion of war_invasion_by_screens.py, with ALPHA's two saves in its turns."""
    s = wib.second_run()
    defence = ("until Defense of planet\n" + DUMP + "waitfor beta_saw_alpha_ground\n" + click(SUMMARY_OK) +
               "wait 1000\n" + DUMP)
    space = pbs.own_turn("alpha", ["host", "beta"], 1, "", fresh=True)
    saved_in_space = pbs.own_turn("alpha", ["host", "beta"], 1,
                                  click(FAST_SAVE) + "wait 500\n" + DUMP + "waitfor saved_%d\n" % SPACE_SLOT,
                                  fresh=True)
    assert s["alpha"].count(defence) == 1 and s["alpha"].count(space) == 1
    s["alpha"] = s["alpha"].replace(defence, defence + files_save(GROUND_SLOT, "GROUND")).replace(space, saved_in_space)
    # This run plays on by clicks alone: each script holds at its end until the run is over.
    return {n: script + "waitfor finished\n" for n, script in s.items()}


def load(slot):
    """From the title to the Battles screen's Load, the slot and Load: the reconnection begins."""
    return ("wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n" +
            click(sbs.BATTLES_LOAD) + "until Load Game\nwait 200\n" + click((210, 126 + 25 * slot)) + "wait 200\n" +
            DUMP + click(sbs.SAVE_OK))


def space_run():
    """Slot 9: ALPHA's space turn goes on; ALPHA and BETA end their turns; the host's next one comes.
    The input scripts end there (none waits for a page that the turns played on may pass before it
    looks): the network scripts play on."""
    host = load(SPACE_SLOT) + "until Waiting for\nsignal host_waits\n"
    host += pbs.waiting("host", "ALPHA", 1, None) + pbs.waiting("host", "BETA", 1, None)
    host += "until Space Turn 2\nsignal host_done\n"
    alpha = load(SPACE_SLOT) + "until Main\nwait 300\n" + DUMP
    alpha += "".join("waitfor %s_saw_alpha_1\n" % o for o in ("host", "beta"))
    alpha += click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n" + DUMP
    alpha += pbs.waiting("alpha", "BETA", 1, None) + "signal alpha_done\n"
    beta = load(SPACE_SLOT) + pbs.waiting("beta", "ALPHA", 1, None)
    beta += pbs.own_turn("beta", ["host", "alpha"], 1, "") + "signal beta_done\n"
    return {"host": host, "alpha": alpha, "beta": beta}


def ground_run():
    """Slot 8: ALPHA's defence goes on and ends; the host goes back to space and ends its turn; ALPHA
    plays its space turn. The input scripts end there: the network scripts play on."""
    host = load(GROUND_SLOT) + "until Waiting for\nsignal host_waits\n" + "until , ALPHA\nwait 300\n" + DUMP
    host += "signal host_saw_alpha_ground\nuntil Invasion of planet\n" + DUMP + click(SUMMARY_OK) + "wait 1000\n"
    # Back in space, the host's turn goes on until BETA showed that it waits for the host.
    host += click(PLANET_SPACE) + "wait 300\n" + click(YES) + "wait 1500\n" + DUMP + "waitfor beta_saw_host\n"
    host += click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\nsignal host_ended_1\n"
    host += pbs.waiting("host", "ALPHA", 1, None) + "signal host_done\n"
    alpha = load(GROUND_SLOT) + "until Main\nwait 300\n" + DUMP + "waitfor host_saw_alpha_ground\n"
    alpha += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n" + DUMP + "waitfor host_ended_1\n"
    alpha += pbs.own_turn("alpha", ["host"], 1, "") + "signal alpha_done\n"
    # BETA, whose race takes no part on the planet, shows its space map while ALPHA defends there.
    beta = load(GROUND_SLOT) + "waitfor host_saw_alpha_ground\nwait 300\n" + DUMP
    beta += "until , HOST\nwait 300\n" + DUMP + "signal beta_saw_host\nsignal beta_done\n"
    return {"host": host, "alpha": alpha, "beta": beta}


def saved_everywhere(run, slot, saver):
    """Every machine wrote the slot; the two that received the save from `saver` said so in their logs."""
    return all(os.path.exists(os.path.join(run.root, n, "save", "game%d.sav" % slot)) for n in NAMES) and all(
        "network save into game%d.sav done" % slot in run.read(n, "log/halcy.out") for n in NAMES if n != saver)


def autosave(root, name, slot):
    """A machine's autosave slot: its description (b"" where there is none) and the world checksum
    of the game it holds (None where it does not load)."""
    folder = os.path.join(root, name)
    try:
        with open(os.path.join(folder, "save", "game%d.sav" % slot), "rb") as f:
            description = f.read(20)[4:].split(b"\0")[0]
    except OSError:
        return b"", None
    world = subprocess.run([SAVED_WORLD, folder, str(slot)], capture_output=True, text=True)
    if world.returncode != 0:
        print("%s's slot %d: %s" % (name, slot, world.stderr.strip()))
        return description, None
    return description, int(world.stdout.split()[0])


def play(run, scripts, least, serve=False, played_on=False):
    """Starts the run (the host first), waits until every program is done (with `played_on`, until
    every program has played on and ended); True when the ends of turn agree and the machines loaded
    one world."""
    run.start_in_order(scripts, [("host", None), ("alpha", "host_waits"), ("beta", "host_waits")],
                       sbs.play_on(PLAYED_TO) if played_on else None)
    asked = {}
    done = lambda: all(run.seen(n + "_done") for n in NAMES)
    end = sp.test_end()
    saves = [] if run.label != "second" else [GROUND_SLOT, SPACE_SLOT]
    ok = True
    while time.monotonic() < end and not done() and all(p.poll() is None for p in run.procs.values()):
        if serve:
            pbs.serve_settles(run.signals, asked)
        for slot in list(saves):
            if saved_everywhere(run, slot, "alpha"):
                open(os.path.join(run.signals, "saved_%d" % slot), "w").close()
                saves.remove(slot)
        time.sleep(0.1)
    for slot in saves:
        print("FAIL: %s run: the save into slot %d was not made on every machine" % (run.label, slot))
        ok = False
    if not done():
        print("FAIL: %s run: the turns were not all played in time (%s not done; signals: %s)" %
              (run.label, ", ".join(n for n in NAMES if not run.seen(n + "_done")),
               " ".join(sorted(os.listdir(run.signals)))))
        ok = False
    if played_on:
        for fault in sbs.played_on(run, NAMES, NAMES):
            print("FAIL: " + fault)
            ok = False
    traces = run.finish()
    ok = sbs.agree(run.label, traces, least) and ok
    # Every machine wrote the autosave at every human side's end of turn, the ground turns' among
    # them: each autosave slot holds the same game on every machine, under the same description.
    for slot in (6, 7):
        saves = {n: autosave(run.root, n, slot) for n in NAMES}
        if len(set(saves.values())) != 1 or not saves["host"][0] or saves["host"][1] is None:
            print("FAIL: %s run: the machines' autosaves in slot %d differ: %s" % (run.label, slot, saves))
            ok = False
    if run.label == "ground":
        # The pages the host and BETA dumped after the load show what live play shows each: the
        # host, whose side invades, the planet; BETA its space map.
        for fault in waiting_views.check_run(run.root, ["host", "beta"]):
            print("FAIL: ground run: " + fault)
            ok = False
    if run.label != "second":
        loaded = {n: re.findall(r"MPP reconnect: loaded world checksum (-?\d+)",
                                run.read(n, "log/%s_halcy.out" % run.label)) for n in NAMES}
        if len({tuple(v) for v in loaded.values()}) != 1 or not loaded["host"]:
            print("FAIL: %s run: the machines loaded different worlds: %s" % (run.label, loaded))
            ok = False
    return ok


def main():
    root = sp.new_run("halcy_save_in_turn_")[0]
    port = hp.port_block()
    ok = True
    runs = []
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))

        # The war's set-up and the host's save on every machine, readied for the invasion.
        if not wib.staged_war(root, port, runs):
            return 1

        # The invasion; ALPHA saves in its ground turn and in its space turn.
        # After each load the turns by clicks and those played on (to the end of space turn 3).
        for label, scripts, least, serve in (("second", second_run(), 5, True), ("space", space_run(), 8, False),
                                             ("ground", ground_run(), 9, False)):
            run = sbs.Run(root, port, label, NAMES)
            runs.append(run)
            ok = play(run, scripts, least, serve, played_on=label != "second") and ok
            if not ok:
                break
        for fault in sbs.bad_lines(runs, NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: both saves of ALPHA's turns made on %d machines, loaded and played on in step" % len(NAMES))
        else:
            sbs.print_logs(runs, NAMES)
    finally:
        ok = sp.finish(root, [p for r in runs for p in r.procs.values()]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
