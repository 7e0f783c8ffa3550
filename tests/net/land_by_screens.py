#!/usr/bin/env python3
"""A landing and a ground turn in a network battle, played by clicks and keys alone.

land_by_screens.py HALCY MKDATA two|three [invade]

Two real headless programs (with three, a third that joins, takes no race and watches) set up a
network battle on the set-up screens as play_by_screens.py drives them. The battle's transports
start empty beside their home planets, so the host's player fills one as a player does:
- Turn 1: the transport is picked (the dock, then Next), Land on Planet; on the landing screen the
  overview map brings the garrison into view, a hex is chosen and confirmed, two of the garrison's
  units are clicked aboard (the cargo grid fills), and Exit launches the transport.
- Turn 2: the loaded transport lands again, puts both units down on two free hexes (the grid
  empties) and launches; a click on the planet takes the player down to its ground turn, where one
  of the units set down is picked and moved by a click on a lit hex; End Turn and Yes end that
  ground turn (the planet's next one is the host's again), Space goes back to space (a planet at
  peace asks nothing), and End Turn and Yes end the space turn.
With "invade", the host's player takes the filled transport to the other side's second planet
instead (turns 2 to 4, one click on a hex it reaches in each; the map scrolled by the pointer on the
window's edge in turn 4), lands there in turn 5 on a landing zone, puts both units down on the
zone's ring and launches; a click on the planet and Yes start the invasion. Its ground turn (the
summary's OK, End Turn, Yes) is followed by the other side's defence, played on the other machine
(the summary's OK, End Turn, Yes) while the host waits for it; in its next ground turn the host goes
back to space (Space, Yes) and ends its turn.
The other side's player ends its own turns meanwhile. Every program that waits compares its page
with a fresh drawing of it (see play_by_screens.FRESH) when the host's turn begins, once the
transport has landed and loaded or unloaded (the waiting machines replay the landing), while the
host reads its invasion's summary, during the host's ground turns, before and after the move and after the ground turn's end (where the panel
must still name the host: the script waits for it with `until`), and at the end of the host's turn.

Checked: the cargo grid filled and emptied and the ground unit moved (pages before and after the
clicks), and the watcher shows the unit put down where the host's page does and then its move; the
other side's machine stays on its space map while the host plays on its own planet, where that side
takes no part, and says so on its help line; every waiting page is its fresh drawing and shows what
the rules let the waiting side see (waiting_views.py, on the view report beside each page); the ends of turn, the ground turn's included, agree
on every machine with the same world checksum; nothing was dropped, no machine fell out of step and
no program reported a fault.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# A fourth argument "invade" plays the invasion instead (see INVASION); it is read before the import
# below, which takes the program's arguments for its own.
INVADE = len(sys.argv) > 4 and sys.argv[4] == "invade"
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY, MKDATA and the count from sys.argv)
import hostile_peers as hp  # noqa: E402
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA, THREE = pbs.HALCY, pbs.MKDATA, pbs.THREE
TURNS = 5 if INVADE else 2
click, type_text, DUMP, FRESH, settle = pbs.click, pbs.type_text, pbs.DUMP, pbs.FRESH, pbs.settle

# The host's map view at the start of its turns shows its home planet at HOME; its transport, picked
# by the dock and Next, stands at TRANSPORT in turn 2 (where the view has moved to the transport).
DOCK, HOME_AFTER_NEXT, TRANSPORT = (53, 353), (142, 253), (97, 278)
# On the landing screen: the overview map's button and the point of the overview that brings the
# garrison into the map area; there the landing site, the two garrison units taken aboard and the
# two free hexes the units are put down on; the first cargo slot.
OVERVIEW, GARRISON_ON_OVERVIEW = (552, 30), (270, 245)
LANDING_SITE = (225, 253)
TAKEN = [(270, 228), (270, 278)]
PUT_DOWN = [(225, 303), (180, 278)]
CARGO_SLOT = (452, 104)
# On the planet's own map in its ground turn: the unit put down at (225, 303) stands at GROUND_UNIT
# and moves one hex down.
GROUND_UNIT, GROUND_TO = (187, 53), (187, 103)
# The landing screen's Exit launches; the pointer leaves it at once, as a player's hand does, so that
# it does not rest on the edge of the map screen that comes back (which would scroll it).
LAUNCH = "move 513 442\nwait 50\nclick 513 442\nmove 200 240\nwait 2500\n"
CARGO_MARK = "wait 304\n"  # the two pages after it: before and after a click that changes the cargo

# The invasion: the transport filled in turn 1 flies to the other side's second planet in turns 2 to
# 4 (picked where it stands, moved by a click on a hex it reaches; in turn 4 the map is first
# scrolled right by the pointer on the window's right edge), and in turn 5, picked by the dock and
# Next, lands on a landing zone of that planet (the view opens on it), puts both units down on the
# zone's ring and launches. A click on the planet asks "Ground War?"; Yes starts the invasion.
# Per turn: where the transport is picked, the scroll, where it stands then and the hex it flies to.
FLIGHT = {
    2: (TRANSPORT, "", TRANSPORT, (322, 203)),
    3: ((322, 203), "", (322, 203), (502, 103)),
    4: ((502, 103), "move 636 240\nwait 400\nmove 400 240\nwait 500\n", (53, 103), (188, 30)),
}
DOCK_AT_TURN_5, ENEMY_PLANET = (142, 203), (277, 128)
ENEMY_ZONE = (90, 328)
ENEMY_RING = [(135, 303), (135, 353)]


def cargo_change(xy):
    """A click on the landing screen's map that loads or unloads a unit; the pages before and after
    it are dumped (found by CARGO_MARK)."""
    return CARGO_MARK + DUMP + click(xy) + "wait 1000\n" + DUMP


def meet(name, others, point):
    """The player's program stops at `point` until every other program compared its page there."""
    return "signal %s_at_%s\n" % (name, point) + "".join("waitfor %s_saw_%s\n" % (o, point) for o in others)


def look(name, player, point, text=None):
    """A waiting program, at the other's `point`: it waits for it (and for `text` on its page), then
    compares its page with a fresh drawing."""
    s = "waitfor %s_at_%s\n" % (player, point)
    if text:
        s += "until %s\n" % text
    return s + settle(name) + FRESH + "signal %s_saw_%s\n" % (name, point)


def host_turn(turn, others):
    s = "until Space Turn %d\n" % turn + "".join("waitfor %s_saw_host_%d_start\n" % (o, turn) for o in others)
    s += DUMP + click(SUMMARY_OK) + "wait 500\n" + DUMP
    if INVADE and turn in FLIGHT:
        at, scroll, there, to = FLIGHT[turn]
        s += pbs.move(click(at) + "wait 300\n" + scroll, there, to)
        return end_host_turn(s, turn, others)
    if turn == 1:
        s += click(DOCK) + click(UNIT_NEXT) + "wait 300\n"
    elif INVADE:
        s += click(DOCK_AT_TURN_5) + click(UNIT_NEXT) + "wait 300\n"
    else:
        s += click(TRANSPORT) + "wait 300\n"
    s += DUMP + click(UNIT_LAND) + "wait 1500\n" + DUMP
    if turn == 1:
        # The garrison stands away from where the map opens: the overview brings it into view.
        s += click(OVERVIEW) + "wait 800\n" + click(GARRISON_ON_OVERVIEW) + "wait 800\n"
    site = ENEMY_ZONE if INVADE and turn > 1 else LANDING_SITE
    s += click(site) + "wait 300\n" + click(site) + "wait 2500\n" + DUMP
    s += "".join(cargo_change(xy) for xy in (TAKEN if turn == 1 else ENEMY_RING if INVADE else PUT_DOWN))
    s += meet("host", others, "landed_%d" % turn) + LAUNCH + DUMP
    if INVADE and turn > 1:
        # Down to the invasion: the question, the ground turn's summary, the ground turn ended; the
        # other side's ground turn is waited through; in the next one back to space (at war the
        # panel asks again).
        s += click(ENEMY_PLANET) + "wait 1500\n" + DUMP + click(YES) + "wait 2000\n" + "until Invasion of planet\n"
        s += DUMP + meet("host", others, "summary_%d" % turn) + click(SUMMARY_OK) + "wait 1000\n" + DUMP + meet("host", others, "ground_%d" % turn)
        s += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n"
        s += "until , ALPHA\nwait 200\n" + settle("host") + FRESH + "signal host_saw_alpha_ground_%d\n" % turn
        s += "until Invasion of planet\n" + DUMP + click(SUMMARY_OK) + "wait 1000\n" + DUMP
        s += meet("host", others, "next_ground_%d" % turn)
        s += click(PLANET_SPACE) + "wait 300\n" + click(YES) + "wait 1500\n" + DUMP
    elif turn == 2:
        # Down to the planet's ground turn; one unit set down moves a hex; back to space.
        s += click(HOME_AFTER_NEXT) + "wait 1500\n" + DUMP + meet("host", others, "ground_%d" % turn)
        s += pbs.move(click(GROUND_UNIT), GROUND_UNIT, GROUND_TO)
        s += meet("host", others, "moved_ground_%d" % turn)
        # The ground turn ends; the next ground turn on the planet is the host's again.
        s += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n" + DUMP + meet("host", others, "next_ground_%d" % turn)
        s += click(PLANET_SPACE) + "wait 1500\n" + DUMP
    return end_host_turn(s, turn, others)


def end_host_turn(s, turn, others):
    s += "signal host_moved_%d\n" % turn + "".join("waitfor %s_saw_host_%d\n" % (o, turn) for o in others)
    return s + click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n" + "signal host_ended_%d\n" % turn


def waiting_for_host(name, turn, watchers):
    """A program waits through the host's turn: when it begins, after each landing, during the ground
    turns and after them, its page is compared with a fresh drawing and names whom it waits for. In
    the invasion the other side's player plays its own ground turn in between: the summary's OK,
    End Turn and Yes, while the host and the watcher wait for it."""
    s = "until , HOST\nwait 200\n" + settle(name) + FRESH + "signal %s_saw_host_%d_start\n" % (name, turn)
    if INVADE and turn in FLIGHT:
        return s + "waitfor host_moved_%d\n" % turn + "until , HOST\n" + settle(name) + FRESH + \
            "signal %s_saw_host_%d\n" % (name, turn)
    s += look(name, "host", "landed_%d" % turn)
    if INVADE and turn > 1:
        # While the host reads its invasion's summary the others wait as before: the defender's
        # machine too shows the wait (its panel empty, naming the host), not its planet's menu.
        s += look(name, "host", "summary_%d" % turn, ", HOST")
        s += look(name, "host", "ground_%d" % turn, ", HOST")
        if name == "alpha":
            s += "until Defense of planet\n" + DUMP + click(SUMMARY_OK) + "wait 1000\n" + DUMP
            s += "".join("waitfor %s_saw_alpha_ground_%d\n" % (o, turn) for o in ["host"] + watchers)
            s += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n"
        else:
            s += "until , ALPHA\nwait 200\n" + settle(name) + FRESH + "signal %s_saw_alpha_ground_%d\n" % (name, turn)
        s += look(name, "host", "next_ground_%d" % turn, ", HOST")
    elif turn == 2:
        # The other side's race takes no part on the host's home planet: its machine stays on its
        # space map, and the help line says that the host plays a ground turn. The watcher follows.
        text = "ground turn" if name == "alpha" else ", HOST"
        s += look(name, "host", "ground_%d" % turn, text) + look(name, "host", "moved_ground_%d" % turn, text)
        s += look(name, "host", "next_ground_%d" % turn, text)
    s += "waitfor host_moved_%d\n" % turn + "until , HOST\n" + settle(name) + FRESH
    return s + "signal %s_saw_host_%d\n" % (name, turn)


def turn_scripts(watchers):
    """The turns of the battle after its set-up, for each program: the host's turns with the
    landings (and the ground turns), the other side's turns, the watcher's waits."""
    host = alpha = watch = ""
    for turn in range(1, TURNS + 1):
        host += host_turn(turn, ["alpha"] + watchers) + pbs.waiting("host", "ALPHA", turn, None, fresh=True)
        alpha += waiting_for_host("alpha", turn, watchers) + pbs.own_turn("alpha", ["host"] + watchers, turn, "", fresh=True)
        watch += waiting_for_host("watch", turn, watchers) + pbs.waiting("watch", "ALPHA", turn, None, fresh=True)
    return {"host": host, "alpha": alpha, "watch": watch}


def cargo_changed(before, after):
    """Whether a click on the landing screen's map changed one of the first two cargo slots."""
    return any(pbs.area(before, x, CARGO_SLOT[1]) != pbs.area(after, x, CARGO_SLOT[1])
               for x in (CARGO_SLOT[0], CARGO_SLOT[0] + 63))


def ground_turn_players(trace):
    """The players whose ground turns' ends a trace (the lines of a nettrace.txt) records."""
    return {l.split()[7].rstrip(",") for l in trace if ", map -1," not in l}


def unit_picture(page, x, y):
    """A unit's picture on a hex, without its strength badge, whose colour says whose the unit is to
    the machine that draws it."""
    width, _, pixels, _ = page
    return b"".join(pixels[r * width + x - 16:r * width + x + 16] for r in range(y - 12, y + 10))


def ground_move_fault(host_ground, down, moved):
    """What a waiting program's pages of the host's ground turn (when the host went down to the
    planet, and after its move) fail to show of it, against the host's page there; None when they
    show the unit put down where the host's page does, and then its move."""
    if not (host_ground and down and moved):
        return "has no page of the host's ground turn"
    if unit_picture(down, *GROUND_UNIT) != unit_picture(host_ground, *GROUND_UNIT):
        return "does not show the unit the host put down where the host's page does"
    if unit_picture(moved, *GROUND_UNIT) == unit_picture(down, *GROUND_UNIT) or \
            unit_picture(moved, *GROUND_TO) == unit_picture(down, *GROUND_TO):
        return "does not show the host's ground move"
    return None


def scripts():
    host, alpha, watch = pbs.set_up(THREE)
    watchers = ["watch"] if THREE else []
    played = turn_scripts(watchers)
    host, alpha, watch = host + played["host"], alpha + played["alpha"], watch + played["watch"]
    end = "until Space Turn %d\nsignal %%s_done\nwaitfor finished\n" % (TURNS + 1)
    host += end % "host"
    alpha += "until , HOST\nsignal alpha_done\nwaitfor finished\n"
    watch += "until , HOST\nsignal watch_done\nwaitfor finished\n"
    return dict({"host": host, "alpha": alpha}, **({"watch": watch} if THREE else {}))


def main():
    root, signals = sp.new_run("halcy_land_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)

    def pages(name, first, count):
        return [pcx_pages.read_pcx(os.path.join(root, name, "dump%d.pcx" % i)) for i in range(first, first + count)]

    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TRACE": "1"}, procs=procs)
        done = lambda: all(os.path.exists(os.path.join(signals, n + "_done")) for n in procs)
        asked = {}
        if not sp.wait_for(done, sp.time_left(), procs.values(), lambda: pbs.serve_settles(signals, asked)):
            missing = [n for n in procs if not os.path.exists(os.path.join(signals, n + "_done"))]
            print("FAIL: the turns were not all played in time (%s not done; signals: %s)" %
                  (", ".join(missing), " ".join(sorted(os.listdir(signals)))))
            ok = False
        open(os.path.join(signals, "finished"), "w").close()

        # The cargo grid changed with every click that loaded or unloaded a unit.
        script = read("host", "script.txt")
        changes = 0
        for m in re.finditer(re.escape(CARGO_MARK), script):
            first = script[:m.start()].count("key F8")
            try:
                before, after = pages("host", first, 2)
            except (OSError, ValueError) as e:
                print("FAIL: no page of a landing's click: %s" % e)
                ok = False
                continue
            changes += 1
            if not cargo_changed(before, after):
                print("FAIL: a click on the landing screen's map changed no cargo slot (dump%d)" % (first + 1))
                ok = False
        if changes != 4:
            print("FAIL: %d loads and unloads were played, not 4" % changes)
            ok = False

        # The ground unit left its hex (in the invasion: the transport, at each step of its flight).
        moves = 0
        for m in re.finditer(pbs.MOVE_MARK + r"wait (\d+)\nwait (\d+)\n", script):
            first, x, y = script[:m.start()].count("key F8"), int(m.group(1)), int(m.group(2))
            try:
                before, after = pages("host", first, 2)
            except (OSError, ValueError) as e:
                print("FAIL: no page of a move: %s" % e)
                ok = False
                continue
            moves += 1
            if pbs.area(before, x, y) == pbs.area(after, x, y):
                print("FAIL: the unit at %d,%d did not move (dump%d)" % (x, y, first + 1))
                ok = False
        if moves != (len(FLIGHT) if INVADE else 1):
            print("FAIL: %d moves were played" % moves)
            ok = False

        # The watcher replayed the landing and the move: when the host went down to the planet, the
        # unit put down shows on its hex there as on the host's page (the watcher's view follows the
        # host's on its planet), and after the move it left that hex for the new one.
        def look_page(n, point):
            s = read(n, "script.txt")
            at = s.find("signal host_at_%s\n" % point if n == "host" else "waitfor host_at_%s\n" % point)
            if at < 0:
                return None
            try:
                return pages(n, s[:at].count("key F8") + (-1 if n == "host" else 3), 1)[0]
            except (OSError, ValueError):
                return None
        host_ground = look_page("host", "ground_%d" % TURNS)
        for n in procs:
            # The other side's machine does not follow the host onto its home planet (its race takes
            # no part there): the view reports below hold it to its space map.
            if n in ("host", "alpha") or INVADE:
                continue
            down, moved = look_page(n, "ground_%d" % TURNS), look_page(n, "moved_ground_%d" % TURNS)
            fault = ground_move_fault(host_ground, down, moved)
            if fault:
                print("FAIL: %s %s" % (n, fault))
                ok = False

        # Every waiting page is the page its fresh drawing gives.
        for n in procs:
            for fault in pbs.stale_waiting_pages(os.path.join(root, n), read(n, "script.txt")):
                print("FAIL: %s: %s" % (n, fault))
                ok = False

        # What each waiting page shows, held against the rules (waiting_views.py): the waiting
        # side's own units, nothing of another side outside its sight, no figure of another side's
        # unit, and its space map while another side plays a ground turn where it takes no part.
        for fault in waiting_views.check_run(root, procs):
            print("FAIL: " + fault)
            ok = False

        # The ends of turn agree, the end of the host's ground turn among them.
        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        for n in procs:
            if len(traces[n]) < 2 * TURNS:
                print("FAIL: %s wrote %d ends of turn" % (n, len(traces[n])))
                ok = False
        ground_ends = ground_turn_players(traces["host"])
        if len(ground_ends) < (2 if INVADE else 1):
            print("FAIL: the ends of ground turns written are those of players %s" % sorted(ground_ends))
            ok = False
        shortest = min(len(t) for t in traces.values())
        if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
            print("FAIL: the traces differ")
            ok = False
        for failure in sp.log_failures(read, procs):
            print("FAIL: " + failure)
            ok = False
        sp.show_outcome(ok, procs, traces, read, shortest)
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
