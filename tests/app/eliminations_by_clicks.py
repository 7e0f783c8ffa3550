#!/usr/bin/env python3
"""eliminations_by_clicks.py HALCY STAGE: a human ends computer races in its own turn, by clicks and keys.

The real program runs headless in a copy of the game folder beside HALCY. The first run: from the
title to the Battles screen and War Setup, a war of three races (the first Human, the second and
third Computer), Begin War, the summary's OK, and the save through Options, Files, Save into slot 1.
STAGE (stage_elimination) readies a copy of that save for each case; the program loads it through
the Battles screen's Load and the human plays on:
- space: the second race has nothing left but one Destroyer beside three of the human's
  Battleships. The human picks a Battleship and attacks the Destroyer: "The Dragonians have been
  destroyed!", OK; the unit menu's Exit, End Turn, Yes; the next turn's summary comes.
- both: the third race too has nothing left but one Destroyer. The human destroys both races in
  the turn, one Battleship each: the first race's message and its OK, then "Victory!" and its OK,
  then the victory: "Major victory by the Vevozors!".
- ground: the third race has nothing left but one city of its home planet, where two of the
  human's Infantry have landed. The human finds the planet by the planet list's Go To, clicks it,
  goes down (Yes), takes the invasion's summary, moves an Infantry into the city: the conquest's
  message, OK, "The Fleet have been destroyed!", OK (the Infantry is no longer selected and nothing
  is lit behind the main menu; a click beside the city moves no unit); End Turn, Yes (the ground turn), Space, End
  Turn, Yes; the next turn's summary comes.
Checked: each text comes (the script waits for it, and a run that does not see it never ends its
script), the program ends by itself with status 0, and at the end (scripted_programs.finish) every
run's log reports no fault and its standard error holds no sanitizer's report."""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # the shared modules leave no cache in the source folder
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from program_runs import check, copy_game_folder, failures, finish, read, run_to_end  # noqa: E402
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, faults, type_text  # noqa: E402
from screen_places import (BATTLES_WAR_SETUP, END_TURN, INTRO_BUTTON, PLANET_SPACE, SUMMARY_OK,  # noqa: E402
                           TITLE_START, UNIT_EXIT, YES)

halcy, stage = sys.argv[1], sys.argv[2]

BATTLES_LOAD = (125, 360)
# War Setup: race r's Human button at (142, 37 + 40 r), its Computer button 17 lower; Begin War.
HUMAN, COMPUTER = (lambda r: (142, 37 + 40 * r)), (lambda r: (142, 54 + 40 * r))
BEGIN_WAR = (573, 416)
# The command panel's Options (the Main menu's slot 0), Files (Options' slot 11), Files' Save
# (slot 2) and Planets (the Main menu's slot 7, where a planet's Main menu has its Space); the
# planet list's Go To.
OPTIONS, FILES, FILES_SAVE, PLANETS = (572, 99), (572, 407), (572, 155), PLANET_SPACE
GO_TO = (93, 418)
# The save screen's slot 1 and its Save (Load) button; a message box's OK.
SLOT, SAVE_OK = (210, 151), (291, 381)
BOX_OK = (320, 280)
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"


def run(home, script):
    return run_to_end(halcy, home, script)


def reported(home):
    return faults(read(os.path.join(home, "log", "halcy.out")))


def load():
    """From the title to the Battles screen's Load, slot 1 and Load: the saved war on the map."""
    return ("wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n" +
            click(BATTLES_LOAD) + "until Load Game\nwait 200\n" + click(SLOT) + "wait 200\n" + click(SAVE_OK) +
            "wait 3000\n" + DUMP)


def below(place):
    """The hex below the one at `place` on the screen (a second click there drops what the first picked)."""
    return place[0], place[1] + 50


def attack(ship, target, text):
    """The Battleship picked by a click, the Destroyer attacked by a click on it; the text waited for."""
    return click(ship) + "wait 300\n" + click(target) + "wait 2000\nuntil %s\n" % text + DUMP


CASES = {
    "space": lambda at: (attack(at["bs1"], at["d1"], "The Dragonians have been destroyed!") + click(BOX_OK) +
                         "wait 500\n" + DUMP + click(UNIT_EXIT) + "wait 300\n" + click(END_TURN) + "wait 300\n" +
                         click(YES) + "wait 3000\nuntil Space Turn 2\n" + DUMP + "close\n"),
    "both": lambda at: (attack(at["bs1"], at["d1"], "The Dragonians have been destroyed!") + click(BOX_OK) +
                        "wait 500\n" + DUMP + attack(at["bs2"], at["d2"], "Victory!") + click(BOX_OK) +
                        "wait 1000\nuntil Major victory by the Vevozors!\n" + DUMP + "close\n"),
    "ground": lambda at: (click(PLANETS) + "wait 1000\n" + click(GO_TO) + "wait 1000\n" + click(at["planet"]) +
                          "wait 800\n" + click(YES) + "wait 2000\nuntil Invasion of planet\n" + click(SUMMARY_OK) +
                          "wait 1500\n" + click(at["inf1"]) + "wait 300\n" + click(at["city"]) +
                          "wait 2000\nuntil have conquered planet\n" + DUMP + click(BOX_OK) +
                          "wait 1500\nuntil The Fleet have been destroyed!\n" + DUMP + click(BOX_OK) + "wait 1000\n" +
                          DUMP + click(below(at["city"])) + "wait 1000\n" + DUMP + click(below(at["city"])) +
                          "wait 1000\n" + click(END_TURN) + "wait 300\n" + click(YES) + "wait 3000\n" + click(PLANET_SPACE) +
                          "wait 1000\n" + click(END_TURN) + "wait 300\n" + click(YES) +
                          "wait 3000\nuntil Space Turn 2\n" + DUMP + "close\n"),
}

root, _ = sp.new_run("halcy_eliminations_")
try:
    first = os.path.join(root, "first")
    copy_game_folder(halcy, first)
    status = run(first, "wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n" +
                 click(BATTLES_WAR_SETUP) + "wait 800\n" + click(HUMAN(0)) + click(COMPUTER(1)) +
                 click(COMPUTER(2)) + click(BEGIN_WAR) + "wait 3000\nuntil Space Turn 1\n" + click(SUMMARY_OK) +
                 "wait 2000\n" + click(OPTIONS) + click(FILES) + click(FILES_SAVE) + "until Save Game\nwait 200\n" +
                 click(SLOT) + type_text("ELIM") + click(SAVE_OK) + "wait 500\nclose\n")
    saved = os.path.exists(os.path.join(first, "save", "game1.sav"))
    check(status == 0 and saved and not reported(first), "the war was set up and saved (status %s, faults %s)" %
          (status, reported(first)))
    for case, script in CASES.items() if saved else ():
        home = os.path.join(root, case)
        # The first run's game folder with its save, but not its log and standard error (the end of
        # the run reads those in the first run's folder).
        shutil.copytree(first, home, ignore=shutil.ignore_patterns("stderr.txt", "halcy.out*"))
        staged = subprocess.run([stage, home, "1", case], capture_output=True, text=True)
        if staged.returncode != 0:
            check(False, "%s: the save was readied: %s" % (case, staged.stderr.strip()))
            continue
        at = {name: (int(x), int(y)) for name, x, y in (line.split() for line in staged.stdout.split("\n") if line)}
        status = run(home, load() + script(at))
        log = read(os.path.join(home, "log", "halcy.out"))
        check(status == 0, "%s: the flow came to its end and the program ended cleanly (status %s)%s" %
              (case, status, "" if status == 0 else "\n" + log[-2000:]))
        check(not reported(home), "%s: no fault was reported (%s)" % (case, ", ".join(reported(home))))
        if case == "ground" and status == 0:
            # dump3: the page after the conquest's last box; dump4: after a click beside the city.
            after, clicked = (read(os.path.join(home, "dump%d.view" % n)) for n in (3, 4))
            check("title Main|Menu\n" in after and "outlined 1" not in after and "\nlit_anywhere 0\n" in after,
                  "ground: after the conquest no unit is selected and nothing is lit behind the main menu")
            units = lambda view: [line for line in view.split("\n") if line.startswith("unit ")]
            check(units(after) and units(clicked) == units(after),
                  "ground: a click beside the city moved no unit out of it")
finally:
    finish(root)

sys.exit(1 if failures else 0)
