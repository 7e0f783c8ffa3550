#!/usr/bin/env python3
"""Hot-seat wars in which a human destroys another human's race, played by clicks and keys through
the real headless program: the war goes on for the others.

hot_seat_losses.py HALCY KIT_WRITER STAGE

For each war of three races (the seats Human, Human, Computer; three Humans; Human, Computer,
Human): the first run sets the war up on War Setup (the first three races, each Human or Computer),
Begin War, the summary's OK, and in the first player's turn saves through Options, Files, Save. STAGE
(stage_last_stand) leaves the other human's race one Destroyer, two hexes above the first player's
home, with a Battleship of the first player between them. The second run loads the save through the
Battles screen's Load; the first player selects the Battleship and attacks the Destroyer: "The ...
have been destroyed!", OK; the unit menu's Exit, End Turn, Yes. With three humans the hand-over box
("End of turn") comes and the third player's turn follows; End Turn, Yes, the box again, and the
first player's second turn. With one human left the others play and the first player's second turn
follows, without a hand-over box (nobody else sits at the machine).

Checked, each point by a signal of the script and the view report of the page dumped there: the box
names the race destroyed (not the end of the war); after its OK the map screen takes input again;
the turns that follow go to the players still in the war in their order, the destroyed seat
skipped (whose turn each page shows); the war is not over; nothing is reported in the log.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
sys.dont_write_bytecode = True
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import (BATTLES_WAR_SETUP, END_TURN, INTRO_BUTTON, SUMMARY_OK, TITLE_START,  # noqa: E402
                           UNIT_EXIT, YES)

HALCY, KIT_WRITER, STAGE = sys.argv[1:4]
TIME_SCALE = float(os.environ.get("HALCY_TEST_TIME_SCALE", "1"))
SLOT = 1

BATTLES_LOAD, BEGIN_WAR, BOX_OK = (125, 360), (573, 416), (320, 280)
OPTIONS, FILES, FILES_SAVE = (572, 99), (572, 407), (572, 155)
SLOT_BUTTON, SAVE_OK = (210, 126 + 25 * SLOT), (291, 381)
# On War Setup the Human and Computer buttons of race r; on the map, where the staged Battleship and
# Destroyer stand in the first player's view (its home planet in the middle, they above it).
HUMAN, COMPUTER = (lambda r: (142, 37 + 40 * r)), (lambda r: (142, 54 + 40 * r))
BATTLESHIP, DESTROYER = (278, 203), (278, 153)
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
click, type_text = sp.click, sp.type_text


def first_run(seats):
    s = "wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n"
    s += click(BATTLES_WAR_SETUP) + "wait 1500\n"
    for race, seat in enumerate(seats):
        s += click(HUMAN(race) if seat == "H" else COMPUTER(race))
    s += click(BEGIN_WAR) + "until Space Turn 1\nwait 300\n" + click(SUMMARY_OK) + "wait 2000\n"
    s += click(OPTIONS) + click(FILES) + click(FILES_SAVE) + "until Save Game\nwait 200\n" + click(SLOT_BUTTON)
    s += type_text("LS") + click(SAVE_OK) + "wait 500\nsignal saved\n"
    return s + "close\n"


def point(name):
    """A page dumped with its view report, and the script's mark that it was reached."""
    return "wait 300\n" + DUMP + "signal %s\n" % name


def second_run(seats, turns):
    """The load, the attack, the box, the End Turn; then for each of `turns` (the player on turn
    next, and whether a hand-over box comes first) that player's summary and, but for the last,
    its End Turn."""
    s = "wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n"
    s += click(BATTLES_LOAD) + "until Load Game\nwait 200\n" + click(SLOT_BUTTON) + "wait 200\n" + click(SAVE_OK)
    s += "until Main\n" + point("loaded")
    s += click(BATTLESHIP) + "wait 500\n" + click(DESTROYER) + "until have been destroyed!\n" + point("box")
    s += click(BOX_OK) + "wait 1000\n" + point("after_box")
    s += click(UNIT_EXIT) + "wait 300\n" + click(END_TURN) + "wait 300\n" + click(YES) + "wait 300\n"
    for k, (player, space_turn, hand_over) in enumerate(turns):
        if hand_over:
            s += "until End of turn\n" + point("hand_over_%d" % k) + click(BOX_OK) + "wait 500\n"
        s += "until Space Turn %d\n" % space_turn + "wait 500\n" + click(SUMMARY_OK) + "wait 1500\n" + point("turn_%d" % k)
        if k + 1 < len(turns):
            s += click(END_TURN) + "wait 300\n" + click(YES) + "wait 300\n"
    return s + "close\n"


# The wars: the seats, the player destroyed, and the turns after the first player's End Turn (the
# player on turn at the next summary a human sees, the space turn it names, and whether the hand-over
# box comes before it).
WARS = [
    ("HHC", 1, [(0, 2, False)]),
    ("HHH", 1, [(2, 1, True), (0, 2, True)]),
    ("HCH", 2, [(0, 2, False)]),
]


def report(folder, index):
    return waiting_views.read_report(os.path.join(folder, "dump%d.view" % index))


def play(root, seats, victim, turns, failures, procs):
    folder = os.path.join(root, seats)
    signals = os.path.join(folder, "signals")
    sp.prepare_folder(KIT_WRITER, folder)
    os.makedirs(signals)
    seen = lambda name: os.path.exists(os.path.join(signals, name))

    def run(script, label, last):
        p = sp.start(HALCY, folder, script, 0, signals, script_name="script_%s.txt" % label)
        procs.append(p)
        sp.wait_for(lambda: seen(last), sp.time_left(), [p])
        # The program's script closes the window after the last point; a program still running then
        # is stuck (sp.finish ends it).
        try:
            p.wait(timeout=10 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            pass

    run(first_run(seats), "first", "saved")
    if not seen("saved"):
        failures.append("%s: the war was not saved" % seats)
        return
    staged = subprocess.run([STAGE, folder, str(SLOT), str(victim)], capture_output=True, text=True)
    if staged.returncode != 0:
        failures.append("%s: the save was not readied: %s" % (seats, staged.stderr.strip()))
        return
    for f in os.listdir(folder):
        if f.startswith("dump"):
            os.remove(os.path.join(folder, f))
    last = "turn_%d" % (len(turns) - 1)
    run(second_run(seats, turns), "second", last)
    points = ["loaded", "box", "after_box"]
    for k, (_, _, hand_over) in enumerate(turns):
        points += (["hand_over_%d" % k] if hand_over else []) + ["turn_%d" % k]
    reached = [p for p in points if seen(p)]
    if reached != points:
        failures.append("%s: the flow stopped after %s (the points: %s)" % (seats, reached[-1:] or "the start",
                                                                              " ".join(points)))
        return
    pages = {name: report(folder, i) for i, name in enumerate(points)}
    if pages["after_box"].get("main") != 1:
        failures.append("%s: after the box's OK the map screen is not the current screen" % seats)
    for k, (player, _, _) in enumerate(turns):
        mover = pages["turn_%d" % k].get("mover")
        if mover != player:
            failures.append("%s: turn %d after the loss went to player %s, not %d" % (seats, k, mover, player))
    if any(page.get("mover") == victim for page in pages.values()):
        failures.append("%s: the destroyed seat had a turn" % seats)


def main():
    root = tempfile.mkdtemp(prefix="halcy_hot_seat_losses_")
    failures, procs = [], []
    try:
        for seats, victim, turns in WARS:
            play(root, seats, victim, turns, failures, procs)
    finally:
        # Every run's log is checked for reports.
        clean = sp.finish(root, procs)
    for f in failures:
        print("FAIL: " + f)
    if not failures and clean:
        print("ok: %d hot-seat wars went on after a human's race was destroyed" % len(WARS))
    return 0 if not failures and clean else 1


if __name__ == "__main__":
    sys.exit(main())
