#!/usr/bin/env python3
"""first_battle_by_clicks.py HALCY: a player's ordinary input in the first battle, against the computer,
where routes, a loaded selection, DEADLY's economic units and a planet's ground turns once went wrong.

The real program runs headless in a copy of the game folder beside HALCY, from the title into the
first battle (the human plays race 2, its home planet and Space Dock at the left of its view):
- routes: down to the home planet, an Infantry's route far over the planet's overview (Navigate, a
  click, Set Path), Exit, Space; the Pelican (the Space Dock's click, Next), Navigate: the planet's
  route is no plan of the space map. A click on the overview, Set Path, Exit; down to the planet, a
  tank, Navigate: the space route is no plan of the planet's map. Cancel Nav.
- load: the Space Dock selected, the free first slot of its menu (Fast Save), Exit; Options, Files,
  Load, the tenth slot, Load: the loaded game has nothing selected, and a click on the Space Dock
  selects it (it would have taken the selection away).
- deadly: with "DEADLY 2" in log/halcy.cfg the Space Dock selected lights no hex beyond its own, and a
  click beside it leaves it where it stands.
- ground_turns: down to the home planet, End Turn, Yes twice (ground turn 3), the Infantry moved a hex
  (its reach lit before, after it only its own hex), Exit, Space, down again: End Turn asks "End
  Ground Turn 3/10?", and the Infantry's reach is what the move left it.
Checked by the view reports of the pages dumped on the way; every run ends cleanly and reports
nothing in its log (the routes' hexes of one map read on another once reported 917)."""
import os
import sys

sys.dont_write_bytecode = True  # the shared modules leave no cache in the source folder
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from program_runs import check, copy_game_folder, failures, finish, read, run_to_end  # noqa: E402
from program_runs import view_line as line  # noqa: E402
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, faults  # noqa: E402
from screen_places import END_TURN, PLANET_SPACE, UNIT_EXIT, UNIT_NEXT, YES  # noqa: E402

halcy = sys.argv[1]

# The title's way into the first battle: the intro skipped, Start, the first battle, Begin, the
# orders' OK and the summary's OK.
INTO_BATTLE = ("wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\nwait 500\n"
               "click 322 410\nwait 3000\nclick 321 410\nwait 2000\n")
# The human's Space Dock and home planet in its view at the start, and the planet where that view
# shows it once the space route's Set Path has moved the view on; on the planet's map, an Infantry,
# the hex below it and a tank.
DOCK, HOME, HOME_AFTER_ROUTE = (53, 353), (53, 403), (143, 253)
INFANTRY, BELOW_INFANTRY, TANK = (278, 153), (278, 203), (233, 78)
BESIDE_DOCK = (98, 328)
# The unit menu's first slot (Navigate, or Fast Save for a Space Dock), the Unit Goto menu's Set Path
# in the same place and its Cancel Nav below; points of the overviews far from the units.
FIRST_SLOT = NAVIGATE = SET_PATH = (572, 99)
CANCEL_NAV = (572, 127)
FAR_CORNER, NEAR_POINT = (500, 400), (150, 150)
# Options (the Main menu's slot 0), Files (Options' slot 11), Files' Load; the load screen's tenth
# slot (FAST SAVE) and its Load; the question's No.
OPTIONS, FILES, FILES_LOAD, FAST_SLOT, LOAD_OK, NO = (572, 99), (572, 407), (572, 183), (208, 355), (290, 380), \
    (572, 127)
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
END = click(END_TURN) + "wait 300\n" + click(YES) + "wait 2000\n"

# Each case: its configuration, its script after the start.
CASES = {
    "routes": ("", click(HOME) + "wait 2000\n" + click(INFANTRY) + "wait 300\n" + click(NAVIGATE) + "wait 500\n" +
               click(FAR_CORNER) + "wait 500\n" + click(SET_PATH) + "wait 500\n" + click(UNIT_EXIT) + "wait 300\n" +
               click(PLANET_SPACE) + "wait 1000\n" + click(DOCK) + "wait 300\n" + click(UNIT_NEXT) + "wait 500\n" +
               click(NAVIGATE) + "wait 500\n" + DUMP + click(NEAR_POINT) + "wait 500\n" + click(SET_PATH) +
               "wait 500\n" + click(UNIT_EXIT) + "wait 300\n" + click(HOME_AFTER_ROUTE) + "wait 2000\n" +
               click(TANK) + "wait 300\n" + click(NAVIGATE) + "wait 500\n" + DUMP + click(CANCEL_NAV) +
               "wait 500\nclose\n"),
    "load": ("", click(DOCK) + "wait 300\n" + click(FIRST_SLOT) + "wait 500\n" + click(UNIT_EXIT) + "wait 300\n" +
             click(OPTIONS) + click(FILES) + click(FILES_LOAD) + "wait 1500\n" + click(FAST_SLOT) + "wait 300\n" +
             click(LOAD_OK) + "wait 3000\n" + DUMP + click(DOCK) + "wait 500\n" + DUMP + "close\n"),
    "deadly": ("DEADLY 2\n", click(DOCK) + "wait 500\n" + DUMP + click(BESIDE_DOCK) + "wait 2000\n" + DUMP +
               "close\n"),
    "ground_turns": ("", click(HOME) + "wait 2000\n" + END + END + click(INFANTRY) + "wait 500\n" + DUMP +
                     click(BELOW_INFANTRY) + "wait 2000\n" + DUMP + click(UNIT_EXIT) + "wait 300\n" +
                     click(PLANET_SPACE) + "wait 1000\n" + click(HOME) + "wait 2000\n" + click(END_TURN) +
                     "wait 300\n" + DUMP + click(NO) + "wait 300\n" + click(BELOW_INFANTRY) + "wait 500\n" + DUMP +
                     "close\n"),
}


def run(home, script, config):
    return run_to_end(halcy, home, script, config)



def unit_hex(view, unit_id):
    """The hex the report places the unit on (-1 when it names no such unit)."""
    words = line(view, "unit %d" % unit_id).split()
    return int(words[words.index("hex") + 1]) if "hex" in words else -1


def lit(view):
    return int(line(view, "lit_anywhere") or "-1")


# The human's Space Dock and Infantry in the kit's first battle.
DOCK_UNIT, INFANTRY_UNIT = 3, 11

root, _ = sp.new_run("halcy_first_battle_")
try:
    for case, (config, script) in CASES.items():
        home = os.path.join(root, case)
        copy_game_folder(halcy, home)
        status = run(home, INTO_BATTLE + script, config)
        log = read(os.path.join(home, "log", "halcy.out"))
        check(status == 0, "%s: the program ended cleanly (status %s)" % (case, status))
        check(not faults(log), "%s: no fault was reported (%s)" % (case, ", ".join(faults(log))))
        views = []
        while os.path.exists(os.path.join(home, "dump%d.view" % len(views))):
            views.append(read(os.path.join(home, "dump%d.view" % len(views))))
        if case == "routes" and len(views) == 2:
            for n, where in enumerate(("space", "the planet")):
                check("title Unit Goto|Menu" in line(views[n], "panel") and
                      line(views[n], "played").endswith("on_ground %d main_screen 1" % n) and
                      line(views[n], "panel_slots").startswith("153/"),
                      "routes: Navigate on %s starts with no route planned (Set Path greyed: %s)" %
                      (where, line(views[n], "panel_slots")))
        elif case == "load" and len(views) == 2:
            loaded, clicked = views
            check(line(loaded, "name_line") == "" and line(loaded, "selected_line") == "race -1" and
                  "outlined 1" not in loaded and "title Main|Menu" in line(loaded, "panel"),
                  "load: the loaded game has no unit selected (name line '%s')" % line(loaded, "name_line"))
            check(line(clicked, "name_line") == "Space Dock" and "title Unit|Menu" in line(clicked, "panel"),
                  "load: a click on the Space Dock selects it (%s)" % line(clicked, "panel"))
        elif case == "deadly" and len(views) == 2:
            selected, clicked = views
            check(line(selected, "name_line") == "Space Dock" and 0 <= lit(selected) <= 1,
                  "deadly: the Space Dock is selected and lights no hex beyond its own (%d lit)" % lit(selected))
            check(unit_hex(clicked, DOCK_UNIT) == unit_hex(selected, DOCK_UNIT) >= 0,
                  "deadly: the Space Dock stays where it stands (hex %d)" % unit_hex(clicked, DOCK_UNIT))
        elif case == "ground_turns" and len(views) == 4:
            fresh, moved, asked, again = views
            check(lit(fresh) > 1 and unit_hex(moved, INFANTRY_UNIT) != unit_hex(fresh, INFANTRY_UNIT),
                  "ground_turns: the Infantry had its reach (%d lit) and moved" % lit(fresh))
            check("title End Ground|Turn 3/10?" in line(asked, "panel"),
                  "ground_turns: the visit after Space goes on with ground turn 3 (%s)" % line(asked, "panel"))
            check(line(again, "name_line") == "Infantry" and lit(again) == lit(moved),
                  "ground_turns: the Infantry keeps the moves it used (%d lit, %d after its move)" %
                  (lit(again), lit(moved)))
        else:
            check(False, "%s: the pages were written (%d)" % (case, len(views)))
finally:
    finish(root)

sys.exit(1 if failures else 0)
