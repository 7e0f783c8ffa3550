#!/usr/bin/env python3
"""A human race destroyed in a network war of three people and a watcher, played by clicks and keys:
the two others play on in step, the destroyed player's machine watches and leaves; then the war's
end by the loss of the last other race.

war_loss_by_screens.py HALCY MKDATA STAGE

The first run: four real headless programs set up a war of three races on War Setup's network
screens as war_by_screens.py does (the host's race, ALPHA's and BETA's), and a fourth joins and
takes no race (a watcher); in the host's first turn its player saves through Options, Files, Save
(every machine saves at once), and the programs are ended. STAGE (stage_last_stand) leaves in every
machine's save alike ALPHA's race one Destroyer, two hexes above the host's home, with a Battleship
of the host's between them (ALPHA's planets go to BETA's race).

The second run: every program loads the save through the Battles screen's Load (the host first,
which waits for the others). The host's player selects the Battleship and attacks the Destroyer:
"The Dragonians have been destroyed!", OK; the unit menu's Exit, End Turn, Yes. ALPHA's machine is
told that its campaign is lost and that it may watch on or leave with Esc, and goes on watching;
BETA's and the watcher's show the race destroyed (each box stays until its OK). Then BETA and the host play their turns, two more
each after the loss (the summary's OK, End Turn, Yes), while the others wait; in BETA's last turn
ALPHA's player presses Esc, and once the host's turn began under the question, leaves by Yes.

The third run: the first run's save is readied again, BETA's race now left one Destroyer too, above
the Battleship above ALPHA's, and all planets the host's. Every program loads it; the host destroys
ALPHA's race, then with that Battleship BETA's: the war is over. Once every machine read the verdict
each leaves the ending film; then ALPHA's player loads the saved war again from the Battles screen,
and its reconnection looks for the host's session.

Checked: what each machine was told of the losses and of the war's end (its log keeps each such box)
is its own news, each once: in the second run the host, BETA and the watcher that the Dragonians were
destroyed, ALPHA that its campaign is lost and what it may do; in the third run the host the loss of
the Dragonians, "Victory!" and the verdict, ALPHA (destroyed earlier) and the watcher the two losses
and the verdict, BETA the Dragonians' loss, its lost campaign and the verdict, the verdict the same
major victory of the host's race everywhere. After the second run's loss the ends of turn agree on
every machine, ALPHA's among them, with the same world checksum, and none is ALPHA's player's; ALPHA's
program ended by itself when it left, and the others took its leaving quietly (no side handed to the
computer); no program reported a fault (in any run's log), dropped a message, fell out of step or had
an End Turn refused. At the war's end every machine left its session, so that ALPHA's later load
met no session of the war that was over (its reconnection found none, rather than being refused
by the host of the ended war).
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
STAGE = sys.argv[3]
sys.argv[3:] = ["three"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import save_by_screens as sbs  # noqa: E402
import war_by_screens as wbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
NAMES = ["host", "alpha", "beta", "watch"]
click, DUMP = pbs.click, pbs.DUMP
# Where the staged Battleship and Destroyer stand in the host's view (its home in the middle); in the
# third run the Battleship above that Destroyer and BETA's Destroyer above it.
BATTLESHIP, DESTROYER = (278, 203), (278, 153)
BATTLESHIP_2, DESTROYER_2 = (278, 103), (278, 53)
BOX_OK = sbs.BOX_OK
GONE, LOST = "The Dragonians have been destroyed!", "The campaign is lost!"
WATCH_OR_LEAVE = "You may watch the war go on; Esc leaves."
GONE_2, VERDICT = "The Fleet have been destroyed!", "Major victory by the Vevozors!"
# What every machine's log says as it leaves the session of a war that is over.
LEFT_SESSION = "MPP: the network game is over: this machine leaves its session"
# What each machine is told, box by box, in the second and the third run (its log's "told:" lines).
TOLD = {
    "second": {"host": [GONE], "alpha": [LOST + " " + WATCH_OR_LEAVE], "beta": [GONE], "watch": [GONE]},
    "third": {"host": [GONE, "Victory!", VERDICT], "alpha": [LOST + " " + WATCH_OR_LEAVE, GONE_2, VERDICT],
              "beta": [GONE, LOST, VERDICT], "watch": [GONE, GONE_2, VERDICT]},
}
# The turns after the loss: BETA's first, then two more of each.
AFTER = [("beta", "BETA", 1), ("host", "HOST", 2), ("beta", "BETA", 2), ("host", "HOST", 3), ("beta", "BETA", 3)]


def first_run():
    """The war's set-up with a watcher; in the host's first turn the save; the others wait."""
    s = wbs.set_up()
    s["host"] = s["host"].replace("until 3 in session\n", "until 4 in session\nwaitfor watch_ready\n")
    s["beta"] += "signal beta_claimed\n"
    s["watch"] = (sp.to_setup(war=True) + "waitfor beta_claimed\n" + click(SETUP_FIRST_LIST) + click(SETUP_START) +
                  "until GAMEW\n" + click(SETUP_FIRST_LIST) + click(SETUP_START) +
                  "until Select race\nuntil HOST\nsignal watch_ready\n")
    s["host"] += ("until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + sbs.save_by_screens() +
                  "waitfor all_saved\nwaitfor finished\n")
    for name in NAMES[1:]:
        s[name] += "until , HOST\nwaitfor all_saved\nwaitfor finished\n"
    return s


def second_run():
    """Every machine loads the save; the host destroys ALPHA's race; BETA and the host play on."""
    told = lambda name, text: "until %s\n" % text + DUMP + "signal %s_told\n" % name
    s = {n: sbs.load_by_screens() for n in NAMES}
    s["host"] += "until Waiting for\n" + DUMP + "signal host_waits\n"
    s["host"] += ("until Main\nwait 300\n" + click(BATTLESHIP) + "wait 500\n" + click(DESTROYER) +
                  told("host", GONE) + click(BOX_OK) + "wait 1000\n" + click(UNIT_EXIT) + "wait 300\n" +
                  "".join("waitfor %s_told\n" % n for n in NAMES[1:]) +
                  click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\nsignal host_ended_1\n")
    s["alpha"] += told("alpha", WATCH_OR_LEAVE) + click(BOX_OK) + "wait 500\n"
    # The news waits for its reader while the turns go on: BETA's and the watcher's players close it
    # before the host ends its turn.
    for name in ("beta", "watch"):
        s[name] += "until %s\n" % GONE + DUMP + click(BOX_OK) + "wait 500\nsignal %s_told\n" % name
    watching = ["host", "beta", "watch"]
    for name, player, turn in AFTER:
        others = [n for n in watching if n != name]
        # BETA's last turn ends only once ALPHA's player asked to leave (below).
        s[name] += pbs.own_turn(name, others, turn, "waitfor alpha_asked\n" if (name, turn) == ("beta", 3) else "")
        for o in others:
            s[o] += pbs.waiting(o, player, turn, None)
    # The host's player opens its next turn, whose map hears of ALPHA's leaving.
    s["host"] += "until Space Turn 4\n" + click(SUMMARY_OK) + "wait 500\n"
    # ALPHA's player leaves: Esc asks on the panel while BETA plays, and the question still stands
    # once the turn passed on to the host (the help line names the host); Yes ends the program.
    s["alpha"] += ("waitfor host_ended_3\nuntil , BETA\nkey ESC\nwait 300\nuntil Game?\nsignal alpha_asked\n" +
                   "waitfor beta_ended_3\nsignal alpha_done\nuntil , HOST\nwait 300\nuntil Game?\n" + DUMP +
                   click(YES) + "wait 3000\n")
    for name in NAMES[:1] + NAMES[2:]:
        s[name] += "signal %s_done\nwaitfor finished\n" % name
    return s


def third_run():
    """Every machine loads the save readied for two losses; the host destroys ALPHA's race, then
    BETA's; every machine reads its boxes to the verdict and leaves the ending film. Once the host's
    program left its session (host_left), ALPHA's player loads the war again from the Battles
    screen."""
    s = {n: sbs.load_by_screens() for n in NAMES}
    s["host"] += "until Waiting for\n" + DUMP + "signal host_waits\n"
    s["host"] += ("until Main\nwait 300\n" + click(BATTLESHIP) + "wait 500\n" + click(DESTROYER) + "until %s\n" % GONE +
                  click(BOX_OK) + "wait 1000\n" + click(UNIT_EXIT) + "wait 300\n" +
                  "".join("waitfor %s_read_0\n" % n for n in NAMES[1:]) + click(BATTLESHIP_2) + "wait 500\n" +
                  click(DESTROYER_2))
    # Each box is read and closed in turn (news that comes while one is up waits for its OK); the
    # script waits for the box's first line.
    for name in NAMES:
        for k, text in enumerate(TOLD["third"][name][1 if name == "host" else 0:]):
            s[name] += ("until %s\n" % text.split(" You may")[0] + DUMP + click(BOX_OK) + "wait 500\n" +
                        "signal %s_read_%d\n" % (name, k))
    # The verdict read everywhere, each player leaves the ending film.
    s["host"] += "".join("waitfor %s_read_%d\n" % (n, len(TOLD["third"][n]) - 1) for n in NAMES[1:])
    for name in NAMES:
        s[name] += click(INTRO_BUTTON) + "wait 500\n"
    s["alpha"] += "waitfor host_left\n" + sbs.load_by_screens() + "until No session yet\n" + DUMP
    for name in NAMES:
        s[name] += "signal %s_done\nwaitfor finished\n" % name
    return s


def told(run, name):
    """The boxes of the losses and of the war's end a program showed in a run, from its log."""
    return [line[len("told: "):] for line in run.read(name, "log/%s_halcy.out" % run.label).splitlines()
            if line.startswith("told: ")]


def main():
    root = sp.new_run("halcy_war_loss_")[0]
    port = hp.port_block()
    ok = True
    runs = []
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))
        # The first run: the war's set-up and the save on every machine, kept as it was saved and
        # readied for the loss.
        save = lambda n: os.path.join(root, n, "save", "game%d.sav" % sbs.SAVE_SLOT)
        if sbs.saved_and_staged(root, port, NAMES, first_run(), ["true"], runs) is None:
            return 1

        def stage(*victims):
            """Readies every machine's save, as the first run left it, for the loss of the players
            `victims`."""
            for n in NAMES:
                if os.path.exists(save(n) + ".first"):
                    shutil.copyfile(save(n) + ".first", save(n))
                else:
                    shutil.copyfile(save(n), save(n) + ".first")
                staged = subprocess.run([STAGE, os.path.join(root, n), str(sbs.SAVE_SLOT)] + list(victims),
                                        capture_output=True, text=True)
                if staged.returncode != 0:
                    print("FAIL: %s: the save was not readied: %s" % (n, staged.stderr.strip()))
                    return False
            return True

        if not stage("1"):
            return 1

        # The second run: the load, the loss, the turns after.
        run = sbs.Run(root, port, "second", NAMES)
        runs.append(run)
        run.start_in_order(second_run(), [("host", None)] + [(n, "host_waits") for n in NAMES[1:]])
        done = lambda: all(run.seen(n + "_done") for n in NAMES)
        if not sp.wait_for(done, sp.time_left(), [p for n, p in run.procs.items() if n != "alpha"]):
            print("FAIL: the turns after the loss were not all played in time (%s not done; signals: %s)" %
                  (", ".join(n for n in NAMES if not run.seen(n + "_done")), " ".join(sorted(os.listdir(run.signals)))))
            ok = False
        # ALPHA's program ends by itself, and the others take its leaving quietly.
        left = "the player of race 1, destroyed, left the game"
        quiet = lambda: all(left in run.read(n, "log/halcy.out") for n in ("host", "beta"))
        if not sp.wait_for(lambda: run.procs["alpha"].poll() is not None and quiet(), sp.time_left()):
            print("FAIL: ALPHA's program did not end by Esc and Yes, or the others did not take it quietly")
            ok = False
        elif run.procs["alpha"].returncode != 0:
            print("FAIL: ALPHA's program ended with status %d" % run.procs["alpha"].returncode)
            ok = False
        traces = run.finish()
        for n in ("host", "beta", "watch"):
            if "the player of race 1 left the game; the computer plays" in run.read(n, "log/second_halcy.out"):
                print("FAIL: %s handed ALPHA's destroyed side to the computer" % n)
                ok = False

        # Every machine, ALPHA's too, wrote the same ends of turn: the host's, then BETA's, two more
        # of each; none is ALPHA's player's.
        ok = sbs.agree("after the loss", traces, 1 + len(AFTER)) and ok
        players = {line.split()[7].rstrip(",") for line in traces["host"]}
        if "1" in players or not {"0", "2"} <= players:
            print("FAIL: the ends of turn after the load are those of players %s" % sorted(players))
            ok = False

        # The third run: both other races destroyed, the war's end.
        if not stage("1", "2"):
            return 1
        third = sbs.Run(root, port, "third", NAMES)
        runs.append(third)
        third.start_in_order(third_run(), [("host", None)] + [(n, "host_waits") for n in NAMES[1:]])

        def host_left():
            if LEFT_SESSION in third.read("host", "log/halcy.out") and not third.seen("host_left"):
                open(os.path.join(third.signals, "host_left"), "w").close()

        if not sp.wait_for(lambda: all(third.seen(n + "_done") for n in NAMES), sp.time_left(),
                           third.procs.values(), host_left):
            print("FAIL: the war's end was not read on every machine in time, or ALPHA's load found no "
                  "search for a session (%s not done; host_left %s)" %
                  (", ".join(n for n in NAMES if not third.seen(n + "_done")), third.seen("host_left")))
            ok = False
        third.finish()
        for n in NAMES:
            log = third.read(n, "log/third_halcy.out")
            if LEFT_SESSION not in log:
                print("FAIL: %s did not leave its session at the war's end" % n)
                ok = False
            if "refused the join" in log or "DPERR" in log:
                print("FAIL: %s met the session of the war that was over" % n)
                print("\n".join(l for l in log.splitlines() if "refused the join" in l or "DPERR" in l))
                ok = False
        for r in runs[1:]:
            for n in NAMES:
                if told(r, n) != TOLD[r.label][n]:
                    print("FAIL: %s run: %s was told %s, not %s" % (r.label, n, told(r, n), TOLD[r.label][n]))
                    ok = False
        for fault in sbs.bad_lines(runs, NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: %d ends of turn agree on %d programs after the loss" % (min(map(len, traces.values())),
                                                                             len(NAMES)))
            print("\n".join(traces["host"]))
        else:
            sbs.print_logs(runs, NAMES, traces=True)
    finally:
        ok = sp.finish(root, [p for r in runs for p in r.procs.values()]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
