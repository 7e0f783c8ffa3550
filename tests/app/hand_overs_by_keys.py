#!/usr/bin/env python3
"""hand_overs_by_keys.py HALCY STAGE: Shift+F4 hands the side on turn to the computer at every point
of a turn, and the game goes on.

The real program runs headless in copies of the game folder beside HALCY. Each case sets up a war
on War Setup (race rows 0 Human, 1 and 2 Computer; in hot-seat row 1 Human too), Begin War, the
summary's OK; the human's home planet stands in the middle of its view. Then:
- space: Shift+F4 on the space map, End Turn, Yes.
- peace: down to the home planet (a click), Shift+F4, End Turn, Yes: the ground turn ends and the
  human plays the next one; Space, End Turn, Yes.
- visit: down to the home planet, Space, Shift+F4 on the space map, End Turn, Yes.
- war: the war saved and readied by STAGE (stage_elimination ground: two of the human's Infantry
  landed on the third race's last planet), loaded; down to the planet (Yes), the invasion's
  summary; an Infantry given a route far over the planet's overview (Navigate, a click, Set Path,
  Exit); Shift+F4, End Turn, Yes: the defender's ground turn, then the human's next one; Space, Yes,
  End Turn, Yes.
- hotseat: as peace, with the second race human too.
Each side handed over changes hands when its space turn ends, never in the middle of it: after
the End Turn on a planet the human still plays there. Once the computer plays the first race, the
game goes on: a second human, alone at the machine now, gets its summary with no "End of turn" box
before it; otherwise a second Shift+F4 while the computers play ("AI Running") hands the race then
on turn to a human at the end of its turn, and its summary of space turn 2 comes. Checked: each text comes (the script waits for it), the pages
say who plays where, the program ends cleanly, its log reports no fault and its standard error holds
no sanitizer's report."""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # the shared modules leave no cache in the source folder
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from program_runs import check, copy_game_folder, failures, finish, read, run_to_end  # noqa: E402
from program_runs import view_line as line  # noqa: E402
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, faults, type_text  # noqa: E402
from screen_places import (BATTLES_WAR_SETUP, END_TURN, INTRO_BUTTON, PLANET_SPACE, SUMMARY_OK,  # noqa: E402
                           TITLE_START, UNIT_EXIT, YES)

halcy, stage = sys.argv[1], sys.argv[2]

BATTLES_LOAD, BEGIN_WAR = (125, 360), (573, 416)
HUMAN, COMPUTER = (lambda r: (142, 37 + 40 * r)), (lambda r: (142, 54 + 40 * r))
# The human's home planet in the middle of its view at the war's start.
HOME = (278, 253)
# Options (the Main menu's slot 0), Files (Options' slot 11), Files' Save; Planets (the Main
# menu's slot 7) and the planet list's Go To; the save screen's slot 1 and its Save (Load) button.
OPTIONS, FILES, FILES_SAVE, PLANETS, GO_TO = (572, 99), (572, 407), (572, 155), PLANET_SPACE, (93, 418)
SLOT, SAVE_OK = (210, 151), (291, 381)
# The unit menu's Navigate and the Unit Goto menu's Set Path (both slot 0); a point of the planet's
# overview far from the Infantry.
NAVIGATE = SET_PATH = (572, 99)
OVERVIEW_CORNER = (60, 60)
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
SWAP = "down SHIFT\nkey F4\nup SHIFT\nwait 100\n"
END = click(END_TURN) + "wait 300\n" + click(YES)


def war(humans):
    """From the title to War Setup, the three races Human or Computer, Begin War and the summary's OK."""
    s = "wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n"
    s += click(BATTLES_WAR_SETUP) + "wait 1500\n"
    for race in range(3):
        s += click(HUMAN(race) if race in humans else COMPUTER(race))
    return s + click(BEGIN_WAR) + "until Space Turn 1\nwait 300\n" + click(SUMMARY_OK) + "wait 2000\n"


def load():
    """From the title to the Battles screen's Load, slot 1 and Load: the saved war on the map."""
    return ("wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n" +
            click(BATTLES_LOAD) + "until Load Game\nwait 200\n" + click(SLOT) + "wait 200\n" + click(SAVE_OK) +
            "wait 3000\n")


# The computers play on: a second Shift+F4 while they play hands the race on turn to a human at the
# end of its turn, whose summary of the next space turn comes.
HAND_BACK = "until AI Running\n" + SWAP + "wait 600000\nuntil Space Turn 2\n" + DUMP + "close\n"
# With a second human at the machine: that player, alone at the machine now, gets its summary with no
# hand-over box before it (a box would hold the script here).
SECOND_HUMAN = "wait 600000\nuntil Space Turn 1\n" + DUMP + "close\n"

# Each case: the races played by humans, whether it plays the staged save, its script after the
# start (the places the stage printed), and the page (its number) on which the human still plays
# on the planet after the End Turn of a ground turn.
CASES = {
    "space": ((0,), False, lambda at: SWAP + END + HAND_BACK, None),
    "peace": ((0,), False, lambda at: (click(HOME) + "wait 2000\n" + SWAP + END + "wait 3000\n" + DUMP +
                                       click(PLANET_SPACE) + "wait 1000\n" + END + HAND_BACK), 0),
    "visit": ((0,), False, lambda at: (click(HOME) + "wait 2000\n" + click(PLANET_SPACE) + "wait 1000\n" + SWAP +
                                       END + HAND_BACK), None),
    "war": ((0,), True, lambda at: (click(PLANETS) + "wait 1000\n" + click(GO_TO) + "wait 1000\n" +
                                    click(at["planet"]) + "wait 800\n" + click(YES) +
                                    "wait 2000\nuntil Invasion of planet\n" + click(SUMMARY_OK) + "wait 1500\n" +
                                    click(at["inf1"]) + "wait 300\n" + click(NAVIGATE) + "wait 500\n" +
                                    click(OVERVIEW_CORNER) + "wait 500\n" + click(SET_PATH) + "wait 500\n" + DUMP +
                                    click(UNIT_EXIT) + "wait 300\n" + SWAP + END +
                                    "wait 60000\nuntil Ground Turn 2\n" + click(SUMMARY_OK) + "wait 1500\n" + DUMP +
                                    click(PLANET_SPACE) + "wait 300\n" + click(YES) + "wait 1500\n" + END +
                                    HAND_BACK), 1),
    "hotseat": ((0, 1), False, lambda at: (click(HOME) + "wait 2000\n" + SWAP + END + "wait 3000\n" + DUMP +
                                           click(PLANET_SPACE) + "wait 1000\n" + END + SECOND_HUMAN), 0),
}


def run(home, script):
    return run_to_end(halcy, home, script)



root, _ = sp.new_run("halcy_hand_overs_")
try:
    # The staged war: set up, saved in slot 1 and readied for the invasion.
    staged = os.path.join(root, "staged")
    copy_game_folder(halcy, staged)
    status = run(staged, war((0,)) + click(OPTIONS) + click(FILES) + click(FILES_SAVE) + "until Save Game\nwait 200\n" +
                 click(SLOT) + type_text("HAND") + click(SAVE_OK) + "wait 500\nclose\n")
    made = subprocess.run([stage, staged, "1", "ground"], capture_output=True, text=True)
    check(status == 0 and made.returncode == 0 and not faults(read(os.path.join(staged, "log", "halcy.out"))),
          "the war was set up, saved and readied (status %s, %s)" % (status, made.stderr.strip()))
    at = {name: (int(x), int(y)) for name, x, y in (text.split() for text in made.stdout.split("\n") if text)}
    for case, (humans, on_stage, script, on_planet_page) in CASES.items():
        home = os.path.join(root, case)
        if on_stage:
            if made.returncode != 0:
                continue
            # The staged folder and its save, without its log and standard error (the end of the
            # run reads those in the staged folder).
            shutil.copytree(staged, home, ignore=shutil.ignore_patterns("stderr.txt"))
            shutil.rmtree(os.path.join(home, "log"))
            status = run(home, load() + script(at))
        else:
            copy_game_folder(halcy, home)
            status = run(home, war(humans) + script(at))
        log = read(os.path.join(home, "log", "halcy.out"))
        check(status == 0, "%s: the game went on to the next side's turn and the program ended cleanly (status %s)%s" %
              (case, status, "" if status == 0 else "\n" + log[-2000:]))
        check(not faults(log), "%s: no fault was reported (%s)" % (case, ", ".join(faults(log))))
        pages = sorted(name for name in os.listdir(home) if name.endswith(".view"))
        views = [read(os.path.join(home, name)) for name in sorted(pages, key=lambda n: int(n[4:-5]))]
        if status != 0 or not views:
            continue
        if case == "war":
            check("\npanel_slots 34/" in views[0], "war: the route was stored (Cancel Nav offered)")
        if on_planet_page is not None:
            view = views[on_planet_page]
            check(line(view, "mover") == "0 race 0" and line(view, "played").endswith("on_ground 1 main_screen 1") and
                  "title Main|Menu" in line(view, "panel"),
                  "%s: after the ground turn's End Turn the human plays the next one on the planet (%s; %s)" %
                  (case, line(view, "played"), line(view, "panel")))
        # The side whose turn comes is this machine's first human, and no longer the first race.
        mover, local = line(views[-1], "mover").split(), line(views[-1], "local").split()
        check(len(mover) == 3 and mover[0] != "0" and local[:3] == mover,
              "%s: a computer race handed back plays next, as this machine's first human (mover %s, local %s)" %
              (case, " ".join(mover), " ".join(local)))
finally:
    finish(root)

sys.exit(1 if failures else 0)
