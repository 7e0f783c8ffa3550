#!/usr/bin/env python3
"""Files > Load during a network game: the loading player is asked first, the others are told the game
is being reloaded and from which slot, and every machine loads it and plays on. By clicks alone.

reload_by_screens.py HALCY MKDATA alpha|host

A host, a second player (ALPHA) and a watcher set up a network battle on the set-up screens; the
host plays its turn 1, whose end writes the autosave of slot 6 on every machine. In its own turn
(ALPHA's turn 1; or with `host` the host's turn 2, after ALPHA's turn 1) the loading player opens
Options, Files, Load, picks slot 6 and presses Load: a box asks whether to reload the network game
and says what it means; after its OK a second Load reloads. The two other machines are told in a box
who reloads the game from which slot; its OK shows the load screen, where their players load slot 6.
The machines meet again, the host ends the turn the autosave ended, and ALPHA plays its turn 1;
from the host's turn 2 every program's network script plays on (HALCY_NET_PLAY_ON: moves in space
and on a planet, attacks, purchases) to the end of space turn 3.

Checked: the question came before anything was loaded (the loading player's script waits for it); the
other machines were told who reloads from slot 6, and no machine was told the game was lost or a
player left; every side came back; the host's end of turn after the reload holds the world of its
end of turn before it, each human side moved units in the turns played on, and the ends of turn
agree on every machine; no program reported a fault, dropped a message, fell out of step or had an
End Turn refused.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
LOADER = sys.argv[3] if len(sys.argv) > 3 else "alpha"
sys.argv[3:] = ["three"]
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import save_by_screens as sbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
click, DUMP = pbs.click, pbs.DUMP
NAMES = ["host", "alpha", "watch"]
SLOT = 6
SLOT_BUTTON = (210, 126 + 25 * SLOT)
# The Files menu's Load (slot 3 of the panel).
FILES_LOAD = (572, 183)
QUESTION = "Reload the network game from slot %d?" % SLOT
TOLD = "is reloading the network game from slot %d." % SLOT
BAD_NOTES = ("network game was lost", "A player has left")
# The network scripts play on after the input scripts to the end of this space turn (as the trace
# counts them).
PLAYED_TO = 3
# The lines with which a network script ends its program: what a log says after one belongs to the
# end of the run (a machine that ends later may lose the others first).
ENDS = ("net script: %d space turns played" % PLAYED_TO, "net script: the network game ended",
        "net script: the battle ended")


def before_the_end(log):
    """The log up to the line with which its network script ended the program."""
    cut = min([log.find(e) for e in ENDS if e in log] or [len(log)])
    return log[:cut]


def told_and_load(name):
    """A machine told of the reload: the box, its OK, the load screen, slot 6 and Load."""
    return ("until is reloading the network game\nwait 200\n" + DUMP + click(sbs.BOX_OK) + "until Load Game\nwait 200\n" +
            click(SLOT_BUTTON) + "wait 200\n" + click(sbs.SAVE_OK) + "until Waiting for\nsignal %s_waits\n" % name)


def seen_again(name, other):
    """After the reload: the page names the side waited for again (its signal is another than the
    one of the same turn before the reload, which was given already)."""
    return "until , %s\nwait 200\n" % other + DUMP + "signal %s_saw_%s_again\n" % (name, other.lower())


def files_load(name):
    """Files > Load of slot 6 in the player's own turn: the first Load asks, the box's OK and a second
    Load reload."""
    return (click(sbs.OPTIONS) + click(sbs.FILES) + click(FILES_LOAD) + "until Load Game\nwait 200\n" +
            click(SLOT_BUTTON) + "wait 200\n" + click(sbs.SAVE_OK) + "until %s\nwait 200\n" % QUESTION + DUMP +
            click(sbs.BOX_OK) + "wait 300\n" + click(sbs.SAVE_OK) + "until Waiting for\nsignal %s_waits\n" % name)


def scripts(loader):
    """The turns up to the reload by `loader` (ALPHA in its turn 1, or the host in its turn 2), the
    reload of slot 6 (the end of the host's turn 1) on every machine, and the turns after it: the
    host ends its turn 1 again, ALPHA plays its turn 1, the host's turn 2 comes. The input scripts
    end there (none waits for a page that the turns played on may pass before it looks): the
    network scripts play on."""
    host, alpha, watch = pbs.set_up(True)
    others = {"host": ["alpha", "watch"], "alpha": ["host", "watch"]}
    host += pbs.own_turn("host", others["host"], 1, "") + pbs.waiting("host", "ALPHA", 1, None)
    alpha += pbs.waiting("alpha", "HOST", 1, None)
    watch += pbs.waiting("watch", "HOST", 1, None) + pbs.waiting("watch", "ALPHA", 1, None)
    if loader == "alpha":
        alpha += "until Space Turn 1\nwaitfor host_saw_alpha_1\nwaitfor watch_saw_alpha_1\n" + click(SUMMARY_OK)
        alpha += "wait 500\n" + files_load("alpha")
        host += told_and_load("host")
    else:
        alpha += pbs.own_turn("alpha", others["alpha"], 1, "") + pbs.waiting("alpha", "HOST", 2, None)
        watch += pbs.waiting("watch", "HOST", 2, None)
        host += "until Space Turn 2\nwaitfor alpha_saw_host_2\nwaitfor watch_saw_host_2\n" + click(SUMMARY_OK)
        host += "wait 500\n" + files_load("host")
        alpha += told_and_load("alpha")
    watch += told_and_load("watch")
    # The host's turn goes on until the others showed again that they wait for it.
    host += "waitfor all_back\nuntil Main\nwait 300\n" + DUMP
    host += "waitfor alpha_saw_host_again\nwaitfor watch_saw_host_again\n"
    host += click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n" + seen_again("host", "ALPHA")
    host += "until Space Turn 2\nsignal host_done\n"
    alpha += "waitfor all_back\n" + seen_again("alpha", "HOST")
    alpha += "until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\nwaitfor host_saw_alpha_again\n"
    alpha += "waitfor watch_saw_alpha_again\n" + click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n"
    alpha += "signal alpha_done\n"
    watch += "waitfor all_back\n" + seen_again("watch", "HOST")
    watch += seen_again("watch", "ALPHA") + "signal watch_done\n"
    return {"host": host, "alpha": alpha, "watch": watch}


def main():
    root = sp.new_run("halcy_reload_")[0]
    port = hp.port_block()
    ok = True
    run = None
    started = time.monotonic()
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))
        run = sbs.Run(root, port, "reload", NAMES)
        for name, script in scripts(LOADER).items():
            run.start(name, script, sbs.play_on(PLAYED_TO))
        if run.wait(lambda: all(run.seen(n + "_waits") for n in NAMES) and
                    all("every side is back" in run.read(n, "log/halcy.out") for n in NAMES)):
            open(os.path.join(run.signals, "all_back"), "w").close()
        else:
            print("FAIL: not every machine reloaded and came back (waiting: %s; back: %s)" %
                  ([n for n in NAMES if run.seen(n + "_waits")],
                   [n for n in NAMES if "every side is back" in run.read(n, "log/halcy.out")]))
            ok = False
        if ok and not run.wait(lambda: all(run.seen(n + "_done") for n in NAMES)):
            print("FAIL: the turns after the reload were not all played in time (%s not done)" %
                  ", ".join(n for n in NAMES if not run.seen(n + "_done")))
            ok = False
        if ok and not run.ended():
            print("FAIL: the turns played on were not all played in time (%s still running)" %
                  ", ".join(n for n, p in run.procs.items() if p.poll() is None))
            ok = False
        for fault in sbs.played_on(run, NAMES, ["host", "alpha"]):
            print("FAIL: " + fault)
            ok = False
        # What each machine was told while it played, up to its end: once the programs end, in any
        # order, a machine can be told that the host it outlived has gone.
        played = {n: before_the_end(run.read(n, "log/halcy.out")) for n in NAMES}
        traces = run.finish()
        # The ends of turn before the reload: the host's turn 1, and ALPHA's where the host reloads;
        # after it the two ended by clicks and the turns played on.
        before = 1 if LOADER == "alpha" else 2
        ok = sbs.agree("reload", traces, before + 4) and ok
        # The reload goes back to the end of the host's turn 1: its end comes again with the same world.
        if len(traces["host"]) > before and traces["host"][before] != traces["host"][0]:
            print("FAIL: the host's end of turn after the reload %r is not the one before it %r" %
                  (traces["host"][before], traces["host"][0]))
            ok = False
        told = "%s (" % LOADER.upper()
        for n in NAMES:
            if n == LOADER:
                continue
            log = run.read(n, "log/reload_halcy.out")
            if not any(told in line and TOLD in line for line in log.splitlines()):
                print("FAIL: %s was not told that %s reloads the game from slot %d" % (n, LOADER.upper(), SLOT))
                ok = False
        for n in NAMES:
            for note in BAD_NOTES:
                if note in played[n]:
                    print("FAIL: %s was told %r" % (n, note))
                    ok = False
        for fault in sbs.bad_lines([run], NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: the reload was asked, told to %d machines and played on in step (%.0f s)" %
                  (len(NAMES) - 1, time.monotonic() - started))
        else:
            sbs.print_logs([run], NAMES, traces=True, tail=2500)
    finally:
        ok = sp.finish(root, list(run.procs.values()) if run else []) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
