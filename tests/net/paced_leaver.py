#!/usr/bin/env python3
"""A machine that shows a player's actions at a person's pace is kept when their sender leaves.

paced_leaver.py HALCY MKDATA CASE STAGE

A war of four races over the network (the host's race in slot 0, joined players in slots 1 and 2,
the computer in slot 3 on the host) is saved in space turn 4 on every machine and readied alike
(STAGE, stage_fleet): Destroyers of race 1, each beside a Battleship of race 2, near the home of
race 2, with all their moves. The programs are started again on the save; the machine of race 2
runs as a player's does, in a window (SDL's dummy drivers, which draw nowhere) on the real clock
with the default settings (no SUPERFAST), so that it shows each of race 1's attacks and moves with
the waits a person sees (seconds an attack), while the others run headless, where waits cost no
time. In its space turn race 1 sends its attacks and moves at once (up to ACTIONS of them) and its
program ends (HALCY_NET_TEST_BURST): the host hears it leave at once, while race 2's machine still
has most of them to show, in order, for well over 15 s.

Cases:
  exit    the program of race 1 ends by itself (status 0) right after its actions: its link closes.
          Its answers could not reach it, earned the showing machine no progress, and the host
          dropped that honest machine 15 s after the departure.
  differ  race 1's world changes after its first action (HALCY_NET_TEST_BURST=n:differ), so that
          its machine finds every later answer different and says so; its program holds its turn
          after the actions, and the host drops it as a rule-breaker (too many reports) in the middle
          of what race 2's machine shows. The showing machine went with it the same way.

Checked: the host logs that the player of race 1 left (in case differ, just after it dropped that
machine and no other); race 2's machine showed race 1's end of turn (the computer's, after the
departure) well over 15 s after the departure, so its backlog outlasted the host's limit for an
owed answer; meanwhile race 2's machine was not dropped, nor told that it was or that the game was
lost, and the host's and race 2's ends of turn agree. No log holds a report. The programs are then
stopped (SIGTERM).
"""
import os
import re
import sys
import time

HALCY, MKDATA, CASE, STAGE = sys.argv[1:5]
# The shared driver reads its program, the kit writer, a case name and the stage tool from here.
sys.argv[3:] = ["leaver_" + CASE, STAGE]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import hostile_peers as hp  # noqa: E402
# The window's settings and a person's pace (its own reading of the arguments changes nothing here).
import paced_ground_war as paced  # noqa: E402

LEAVER, SHOWN, COMPUTER = 1, 2, 3
# Seven Destroyers and seven Battleships: an attack for each Destroyer with a Battleship in its reach,
# then the Destroyers' moves that are left (24 actions in all).
SHIPS, ACTIONS, FEWEST = 14, 40, 20
# The host's limit for an owed answer; the backlog shown after the departure must outlast it well.
OWED_S = 15.0
BACKLOG_MIN_S = OWED_S + 2.0
# How long the showing machine is given, from the departure, to show the whole backlog.
WATCH_S = 35.0
BAD_SHOWN = ("The host dropped this machine", "network game was lost", "never came", "MPP desync")


def run(root, port, session):
    slots = hp.staged_ground_war(root, port, session, 4, COMPUTER, [], watcher=False,
                                 stage=[str(LEAVER), str(SHOWN), str(SHIPS)])
    if slots is None:
        return
    paced.at_persons_pace(os.path.join(root, "slot%d" % SHOWN))
    again = {"HALCY_NET_TURNS": "8", "HALCY_NET_LOAD": "3"}
    shown = hp.Game(root, "slot%d" % SHOWN, port, session, "join", SHOWN, dict(again, **paced.PACED), again=True)
    burst = str(ACTIONS) + (":differ" if CASE == "differ" else "")
    leaver = hp.Game(root, "slot%d" % LEAVER, port, session, "join", LEAVER, dict(again, HALCY_NET_TEST_BURST=burst),
                     again=True)
    host = hp.Game(root, "host", port, session, "host", 0, dict(again, HALCY_NET_COMPUTER=str(COMPUTER)), again=True)
    staying = [host, shown]
    # The departure, as the host logs it: at the end of race 1's program, or as the host drops it.
    departed = "the player of race %d left the game" % LEAVER
    end = hp.test_end()
    while time.time() < end and all(g.alive() for g in staying) and departed not in host.text("halcy.out"):
        time.sleep(0.02)
    left_at = time.time()
    log = leaver.text("halcy.out")
    said = re.findall(r"net script: (\d+) actions sent at once; the (?:program ends|turn is held)", log)
    if "net script: reconnected" not in log or not said:
        hp.fail("race %d's program ended before its actions (code %s)" % (LEAVER, leaver.proc.returncode))
        leaver.kill()
        return
    if int(said[0]) < FEWEST:
        hp.fail("race %d sent %s actions, fewer than %d" % (LEAVER, said[0], FEWEST))
    if departed not in host.text("halcy.out"):
        hp.fail("the host did not log the departure of race %d" % LEAVER)
        leaver.kill()
        return
    # Race 1's end of turn, played by the computer once its player left, comes after its actions.
    ended = ", player %d, map -1," % LEAVER
    shown_at = None
    while time.time() < left_at + WATCH_S * hp.TIME_SCALE and all(g.alive() for g in staying):
        for g in staying:
            g.sample()
        if shown_at is None and any(ended in l for l in shown.trace()):
            shown_at = time.time()
            break
        time.sleep(0.05)
    # The host hears of the departure as race 1's link closes, which can come before its program's
    # last steps on a busy machine: by now it has had the whole watch to end.
    if CASE == "exit" and leaver.alive():
        hp.fail("race %d's program did not end after its actions" % LEAVER)
    logs = {g.name: g.text("halcy.out") for g in staying}
    for g in staying:
        if not g.alive():
            hp.fail("%s ended while the actions were shown (code %s)" % (g.name, g.proc.returncode))
        g.stop()
    # A machine told to leave goes on alone and ends by itself.
    leaver.stop()
    if shown_at is None:
        hp.fail("race %d's machine did not show race %d's end of turn within %.0f s of the departure" %
                (SHOWN, LEAVER, WATCH_S * hp.TIME_SCALE))
    else:
        print("race %d's machine showed the actions for %.1f s after race %d left" %
              (SHOWN, shown_at - left_at, LEAVER), flush=True)
        if shown_at - left_at < BACKLOG_MIN_S:
            # A backlog shown within the limit says nothing of the limit.
            hp.fail("the actions were shown within %.1f s of the departure: not at a person's pace" %
                    (shown_at - left_at))
    # The host drops no machine but race 1's: in case differ one, just before race 1's departure.
    lines = logs["host"].splitlines()
    drops = [i for i, l in enumerate(lines) if "the host drops" in l]
    gone = [i for i, l in enumerate(lines) if departed in l]
    if CASE == "differ" and (len(drops) != 1 or not gone or gone[0] < drops[0]):
        hp.fail("the host did not drop race %d's machine alone, before its departure" % LEAVER)
        drops = []
    for i in drops[1 if CASE == "differ" else 0:]:
        hp.fail("the host's log says \"%s\"" % lines[i])
    if "the player of race %d left the game" % SHOWN in logs["host"]:
        hp.fail("race %d's machine left the game" % SHOWN)
    for text in BAD_SHOWN:
        if text in logs["slot2"]:
            hp.fail("race %d's machine's log says \"%s\"" % (SHOWN, text))
    # The host's and race 2's ends of turn agree (the host's word on race 1's world is its own).
    traces = [g.trace() for g in staying]
    n = min(len(t) for t in traces)
    if n < 2 or traces[0][:n] != traces[1][:n]:
        hp.fail("the ends of turn of the host and race %d differ or are too few (%d and %d)" %
                (SHOWN, len(traces[0]), len(traces[1])))


def main():
    session = "leaver%s%d" % (CASE, os.getpid())
    return hp.run_case("halcy_leaver_%s_" % CASE, lambda root, port: run(root, port, session))


if __name__ == "__main__":
    sys.exit(main())
