#!/usr/bin/env python3
"""Players leave a network battle by keys, as people do, and the machines left behind say so.

leave_by_keys.py HALCY MKDATA [host_first]

Three real programs run headless, each in a game folder of its own with the data kit and an input
script of clicks and keys: the host creates the game and takes the first race, the second program
takes the second, the third joins, claims no race and watches. In the host's first turn:

- the host moves its destroyer by clicks and leaves the unit's menu with Exit; the watcher's page
  then shows no line of that unit any more (the lower right field is empty, as the host's is);
- the second program, which waits for the host, presses Esc: its panel asks "Quit Game?" although
  it offers no game action while waiting, and Yes ends it. The host and the watcher then show the
  notice that a player left, naming the side the computer now plays by its race's whole name;
- the host, in its own turn, presses Esc and Yes: the watcher shows that the network game was lost.

Checked: both quitting programs ended by themselves with status 0, the notices were shown (the
scripts wait for them), the watcher's page after the host's Exit has an empty unit line, the
preferences the host and the second program wrote as they ended keep their players' own hiding of
computer moves and supply rule (not the network game's: hidden, and the host's supply rule), and no
program reported a fault. The pages are kept with HALCY_TEST_KEEP (as PCX and PNG).

With "host_first" the host picks the Castle battle (whose sides both last) and leaves first, in its
own first turn, while both other programs wait for it: the second program's player and the watcher
see that the network game was lost, and each plays on alone, the computer taking the other sides
over. The battle goes on on the watcher, which now has only computers playing (at a person's pace:
its folder has no fast mode); once the notice is closed and a computer's landing page is up, Esc
asks "Quit Game?" over that page (it is no page of the watcher's to leave by its Launch), and Yes
ends the program. Checked: the host and the watcher ended by themselves with status 0, the
watcher after its question stood (its page then was dumped) and while its battle still went on (no
film after the intro's: no verdict and no new start), the computer bought for both sides on the
watcher, both notices were shown, and no program reported a fault.
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, MKDATA = sys.argv[1], sys.argv[2]
HOST_FIRST = len(sys.argv) > 3 and sys.argv[3] == "host_first"
sys.argv[3:] = ["screens"]
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand)
from scripted_programs import click, to_setup, type_text  # noqa: E402  (the shared steps)

LEFT = "A player has left the game: the computer plays the Hressa side."
LOST = "The network game was lost"
# On the watcher of the Castle battle, which has no side, the computer takes both over.
LOST_BOTH = LOST + ": the computer plays the Dragonian and Hressa sides."
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
# The unit line of the map's lower fields (right of the gauges, above the message line).
UNIT_LINE = (330, 436, 530, 456)


# A pause in real time (the program goes on hearing the others meanwhile; its own clock jumps ahead
# whenever it waits): the script signals settle_watch, and the driver signals settled_watch
# SETTLE_SECONDS later.
SETTLE_SECONDS = 0.5
SETTLE = "signal settle_watch\nwaitfor settled_watch\n"


def serve_settles(signals, asked):
    now = time.monotonic()
    for f in os.listdir(signals):
        if f.startswith("settle_") and f not in asked:
            asked[f] = now + SETTLE_SECONDS
    for f, due in asked.items():
        answer = os.path.join(signals, "settled_" + f[len("settle_"):])
        if due <= now and not os.path.exists(answer):
            open(answer, "w").close()


def join(after="hosted"):
    """From the intro into the host's game once the signal `after` was given."""
    return (to_setup() + "waitfor %s\n" % after + click(SETUP_FIRST_LIST) + click(SETUP_START) + "until GAMEP\n" +
            click(SETUP_FIRST_LIST) + click(SETUP_START) + "until Select race\nuntil HOST\n")


def quit_by_esc():
    """Esc, the panel's question, and Yes (the question's first slot)."""
    return "key ESC\nwait 300\nuntil Game?\n" + DUMP + click(YES) + "wait 3000\n"


def scripts():
    host = (to_setup() + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) + type_text("GAMEP") +
            click(SETUP_START) + "until Select race\nsignal hosted\n" + click((276, 118)) + type_text("HOST") +
            "move %d %d\nwait 100\n" % BACKGROUND + "until ALPHA\nuntil 3 in session\nwaitfor watch_ready\n" +
            click(SLOT_START))
    # The host's dock and Next bring its destroyer into the view; it flies six hexes, and Exit leaves
    # its menu.
    host += ("until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + click((53, 353)) + click(UNIT_NEXT) +
             click((97, 228)) + click((367, 228)) + "wait 800\n" + click(UNIT_EXIT) + "wait 300\n" +
             "signal host_exited_unit\nwaitfor watch_saw_exit\nwaitfor alpha_quitting\nuntil %s\n" % LEFT + DUMP +
             "waitfor watch_saw_left\n" + quit_by_esc())
    alpha = (join() + click((276, 160)) + type_text("ALPHA") + "move %d %d\nwait 100\n" % BACKGROUND +
             "until , HOST\nwaitfor watch_saw_exit\n" + DUMP + "signal alpha_quitting\n" + quit_by_esc())
    watch = (join() + "signal watch_ready\nuntil , HOST\nwaitfor host_exited_unit\n" + SETTLE + DUMP +
             "signal watch_saw_exit\nuntil %s\n" % LEFT + DUMP + "signal watch_saw_left\nuntil %s\nwait 200\n" % LOST +
             DUMP + "signal watch_done\nwaitfor finished\n")
    return {"host": host, "alpha": alpha, "watch": watch}


def host_first_scripts():
    """The host leaves in its first turn once both others wait for it; the others see the game lost,
    and the watcher, on a computer's landing page, leaves by Esc and Yes."""
    host = (to_setup(click(CASTLE) + "wait 300\n") + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) + type_text("GAMEP") +
            click(SETUP_START) + "until Select race\nsignal hosted\n" + click((276, 118)) + type_text("HOST") +
            "move %d %d\nwait 100\n" % BACKGROUND + "until ALPHA\nuntil 3 in session\nwaitfor watch_ready\n" +
            click(SLOT_START) + "until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" +
            "waitfor alpha_waiting\nwaitfor watch_waiting\n" + quit_by_esc())
    alpha = (join() + "signal alpha_joined\n" + click((276, 160)) + type_text("ALPHA") +
             "move %d %d\nwait 100\n" % BACKGROUND + "until , HOST\nsignal alpha_waiting\nuntil %s\n" % LOST + DUMP + "signal alpha_done\nwaitfor finished\n")
    # The computers play both sides on the watcher once the host is gone: its game goes on, and Esc
    # on the first computer's landing page shown stops it there.
    # The watcher knocks once the second player is in, so that the host takes one join at a time.
    watch = (join("alpha_joined") + "signal watch_ready\nuntil , HOST\nsignal watch_waiting\nuntil %s\n" % LOST_BOTH + DUMP +
             click(BOX_OK) + "wait 300\nuntil Capacity:\n" + DUMP + "signal watch_quitting\n" + quit_by_esc())
    return {"host": host, "alpha": alpha, "watch": watch}


# The players' own hiding of computer moves and supply rule (0 or 1) in their preferences files.
OWN_PREFERENCES = {"host": (0, 1), "alpha": (0, 0)}


def preferences(hide, supply):
    """The head of a preferences file: language, ground turn limit, computer skill and the two
    volumes as a fresh program has them, then the two settings; the rest keeps its defaults."""
    return struct.pack("<7i", 0, 0, 2, 100, 100, hide, supply)


# A notice's OK.
BOX_OK = (320, 280)
# The first battle (the Battles screen's first row) ends by its turn limit soon under the computers,
# so the host picks the fourth (Castle), which the computers play for far longer.
CASTLE = (99, 266)


def main():
    root, signals = sp.new_run("halcy_leave_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)

    try:
        if HOST_FIRST:
            played = host_first_scripts()
            sp.start_all(HALCY, MKDATA, root, {n: played[n] for n in ("host", "alpha")}, port, signals, procs=procs)
            # The watcher plays at a person's pace: in fast mode the computers would play the whole
            # battle to its verdict between two steps of its script.
            folder = os.path.join(root, "watch")
            sp.prepare_folder(MKDATA, folder)
            cfg = os.path.join(folder, "log", "halcy.cfg")
            with open(cfg) as f:
                kept = [line for line in f if line.split()[:1] != ["SUPERFAST"]]
            with open(cfg, "w") as f:
                f.writelines(kept)
            procs["watch"] = sp.start(HALCY, folder, played["watch"], port, signals)
        else:
            # The host's player and the second player have their own preferences: neither hides the
            # computer's moves, and the second player plays without the supply rule, which the host
            # plays with. The network game plays by its own settings; both files keep the players'.
            played = scripts()
            for n in ("host", "alpha", "watch"):
                folder = os.path.join(root, n)
                sp.prepare_folder(MKDATA, folder)
                if n in OWN_PREFERENCES:
                    with open(os.path.join(folder, "log", "pref.dat"), "wb") as f:
                        f.write(preferences(*OWN_PREFERENCES[n]))
                procs[n] = sp.start(HALCY, folder, played[n], port, signals)
        end = sp.test_end()
        # The programs that leave by Esc and Yes, and the one whose notices are awaited by its signal.
        quitting, last = ("host", "watch") if HOST_FIRST else ("alpha", "host"), "alpha" if HOST_FIRST else "watch"
        ended = lambda: all(procs[n].poll() is not None for n in quitting)
        watched = lambda: os.path.exists(os.path.join(signals, last + "_done"))
        asked = {}
        sp.wait_for(lambda: ended() and watched(), end - time.monotonic(), [procs[last]],
                    lambda: serve_settles(signals, asked))
        for n in quitting:
            if procs[n].poll() is None:
                print("FAIL: %s did not end by Esc and Yes" % n)
                ok = False
            elif procs[n].returncode != 0:
                print("FAIL: %s ended with status %d" % (n, procs[n].returncode))
                ok = False
        if not watched():
            print("FAIL: the %s did not show %r" % ((last, LOST) if HOST_FIRST else ("watcher", LEFT + " and then " + LOST)))
            ok = False
        open(os.path.join(signals, "finished"), "w").close()

        if HOST_FIRST:
            # The watcher's game went on under the computers until its Yes: the question stood (its page
            # was dumped once the panel asked), and no film followed the intro's (the ending film after
            # a verdict, or the intro again after a game over without one).
            log = read("watch", "log/halcy.out")
            if not os.path.exists(os.path.join(signals, "watch_quitting")):
                print("FAIL: the watcher did not see the network game lost")
                ok = False
            elif not os.path.exists(os.path.join(root, "watch", "dump1.pcx")):
                print("FAIL: the watcher ended without asking \"Quit Game?\"")
                ok = False
            # The computers played both sides after the loss: each side's purchases are in the combat log.
            combat = read("watch", "log/combat.log")
            for race in ("Dragonian", "Hressa"):
                if "AI Purchase - %s " % race not in combat:
                    print("FAIL: the computer bought nothing for the %s side on the watcher" % race)
                    ok = False
            if log.count("Smacker File") != 1:
                print("FAIL: the watcher's battle ended before its Esc (%d films played)" % log.count("Smacker File"))
                ok = False
        else:
            # The watcher's page after the host left its unit's menu: no line of the unit stays.
            try:
                width, _, pixels, _ = pcx_pages.read_pcx(os.path.join(root, "watch", "dump0.pcx"))
                x0, y0, x1, y1 = UNIT_LINE
                if len({pixels[y * width + x] for y in range(y0, y1) for x in range(x0, x1)}) != 1:
                    print("FAIL: the watcher's page (dump0) still shows a unit line after the host's Exit")
                    ok = False
            except (OSError, ValueError) as e:
                print("FAIL: no page of the watcher after the host's Exit: %s" % e)
                ok = False

        if not HOST_FIRST:
            # The players who quit kept their own settings, not the network game's.
            for n, (hide, supply) in OWN_PREFERENCES.items():
                try:
                    with open(os.path.join(root, n, "log", "pref.dat"), "rb") as f:
                        kept = f.read()
                except OSError as e:
                    print("FAIL: %s wrote no preferences: %s" % (n, e))
                    ok = False
                    continue
                words = struct.unpack_from("<7i", kept) if len(kept) == 156 else None
                if words is None or words[5:7] != (hide, supply):
                    print("FAIL: %s's preferences hold hide computer moves and supply %s, not its own %s" %
                          (n, words[5:7] if words else "(%d bytes)" % len(kept), (hide, supply)))
                    ok = False

        for n in procs:
            log = read(n, "log/halcy.out")
            if "message dropped" in log:
                print("FAIL: %s dropped a message" % n)
                ok = False
        if not ok:
            for n in procs:
                print("---", n, "stderr:\n" + read(n, "stderr.txt")[-2000:])
                print("---", n, "log tail:\n" + read(n, "log/halcy.out")[-3000:])
        else:
            print("ok: two players left by Esc and Yes; the machines left behind said so" if not HOST_FIRST else
                  "ok: the host left; the watcher's game went on under the computers and ended by Esc and Yes")
    finally:
        ok = sp.finish(root, procs.values(), pngs=True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
