#!/usr/bin/env python3
"""Players leave a network battle by Options > Files > Wars or Battles and Yes, as people do: each
leaves its session at once, and the machines left behind say so and play on.

leave_by_files.py HALCY MKDATA WAY

Three real programs run headless, each in a game folder of its own with the data kit and an input
script of clicks and keys: the host creates the battle and takes the first race, the second program
(ALPHA) takes the second, the third joins, claims no race and watches. The host ends its first turn;
in ALPHA's first turn its player leaves by Options, Files, WAY (wars or battles) and Yes, and its
program shows that screen. The host and the watcher then show the notice that a player left, naming
the side the computer now plays; the computer plays that side's turn on, and the host's second turn
comes. In it the host's player leaves by Options, Files, the other of Wars and Battles, and Yes: the
watcher shows that the network game was lost.

Checked: each step was seen on the screens (the scripts wait for it: ALPHA's and the host's help line
over the screen they went to, the notices on the others, the host's second turn), each leaving
program logged that it left its session (the host heard of ALPHA's departure while ALPHA's program
still ran, so it learnt it from the session's close, not from the program's end), nothing was dropped
and no program reported a fault. The leaving programs stay on the screen they went to until the run's
end stops them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, MKDATA, WAY = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv[3:] = []
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (the set-up's scripts)
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand)
from scripted_programs import click  # noqa: E402

LEFT = "A player has left the game: the computer plays the Hressa side."
LOST = "The network game was lost"
DUMP = pbs.DUMP
BOX_OK = (320, 280)  # the OK of a notice
# The main menu's Options, its Files, and the Files menu's Wars (slot 4) and Battles (slot 5).
OPTIONS, FILES = (572, 99), (572, 407)
FILES_WAY = {"wars": (572, 211), "battles": (572, 239)}
# The screen each way leads to, by the help its Network button gives under the pointer.
ARRIVED = {"wars": (WARS_NETWORK, "Goto Network Play Setup"), "battles": (BATTLES_NETWORK, "Goto Network Setup Screen")}
OTHER_WAY = {"wars": "battles", "battles": "wars"}
LEFT_SESSION = "this machine leaves its session"


def leave_by_files(way):
    """Options, Files, the way out, Yes; the screen it leads to is up."""
    xy, help_text = ARRIVED[way]
    return (click(OPTIONS) + click(FILES) + click(FILES_WAY[way]) + "wait 200\n" + DUMP + click(YES) + "wait 500\n" +
            "move %d %d\nwait 300\nuntil %s\n" % (xy[0], xy[1], help_text) + DUMP)


def scripts():
    host, alpha, watch = pbs.set_up(True)
    host += ("until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + click(END_TURN) + "wait 200\n" + click(YES) +
             "wait 300\nuntil %s\n" % LEFT + DUMP + click(BOX_OK) + "wait 300\nuntil Space Turn 2\n" +
             click(SUMMARY_OK) + "wait 500\nwaitfor watch_saw_left\n" + leave_by_files(OTHER_WAY[WAY]) +
             "signal host_left\nwaitfor finished\n")
    alpha += ("until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + leave_by_files(WAY) +
              "signal alpha_left\nwaitfor finished\n")
    watch += ("until %s\n" % LEFT + DUMP + click(BOX_OK) + "wait 300\nsignal watch_saw_left\nuntil %s\n" % LOST + DUMP +
              "signal watch_done\nwaitfor finished\n")
    return {"host": host, "alpha": alpha, "watch": watch}


def main():
    root, signals = sp.new_run("halcy_leave_files_")
    port = hp.port_block("leave_by_files " + WAY)
    procs = {}
    ok = True
    read = sp.reader(root)
    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, procs=procs)
        seen = lambda s: os.path.exists(os.path.join(signals, s))
        done = lambda: all(seen(s) for s in ("alpha_left", "host_left", "watch_done"))
        if not sp.wait_for(done, sp.time_left(), list(procs.values())):
            print("FAIL: not every step was seen (signals: %s)" % " ".join(sorted(os.listdir(signals))))
            ok = False
        open(os.path.join(signals, "finished"), "w").close()
        for n in ("alpha", "host"):
            if LEFT_SESSION not in read(n, "log/halcy.out"):
                print("FAIL: %s did not leave its session" % n)
                ok = False
        for n in procs:
            if "message dropped" in read(n, "log/halcy.out"):
                print("FAIL: %s dropped a message" % n)
                ok = False
        if not ok:
            for n in procs:
                print("---", n, "stderr:\n" + read(n, "stderr.txt")[-2000:])
                print("---", n, "log tail:\n" + read(n, "log/halcy.out")[-3000:])
        else:
            print("ok: ALPHA left by %s and the host by %s; the others were told and played on" %
                  (WAY, OTHER_WAY[WAY]))
    finally:
        ok = sp.finish(root, procs.values(), pngs=True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
