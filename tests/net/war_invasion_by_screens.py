#!/usr/bin/env python3
"""A defended invasion in a network war of three races, played by three people by clicks and keys,
with every waiting page of every machine held against what its race may see.

war_invasion_by_screens.py HALCY MKDATA STAGE

The first run: three real headless programs set up a war of three races on War Setup's network
screens as war_by_screens.py does (the host's race, ALPHA's and BETA's); in the host's first turn its
player saves through Options, Files, Save (every machine saves at once), and the programs are ended.
A war starts with no units; STAGE (stage_war_invasion) puts into every machine's save alike the host's
Transport with two Infantry aboard beside ALPHA's home planet, and two of ALPHA's Infantry on that
planet, beside its cities.

The second run: every program is started again and loads the save through the Battles screen's Load
(the host first, which waits for the others); the machines meet again and the host's turn goes on.
The host's player scrolls its view to ALPHA's home by the arrow keys, picks the transport there,
lands on the planet (Land on Planet; the overview map brings a landing zone into view, which is
chosen and confirmed), puts both units down on the zone's ring, launches, and a click on the planet
and Yes start the invasion: the host's ground turn (the summary's OK, End Turn, Yes), then ALPHA's
defence on ALPHA's machine (the summary's OK, End Turn, Yes), then the host's next ground turn, where
it goes back to space (Space, Yes) and ends its space turn; ALPHA and BETA play their space turns.
BETA, whose race takes no part on the planet, waits through all of it on its space map. From the
host's next turn every program's network script plays on (HALCY_NET_PLAY_ON: the war on ALPHA's
home fought on, moves, purchases) to the end of space turn 3.

Checked: every page a machine shows while it waits (BETA throughout; ALPHA through the host's
landing, summary and ground turns; the host through ALPHA's defence and turn) is its fresh drawing
and shows what the rules let the waiting race see (waiting_views.py on the view report beside each
page: the view where the waiting player last looked, no unit of another race outside its sight
anywhere in the world, no lit reach, no other race's experience, the space map while another side
plays a ground turn where the waiting race takes no part, a panel that offers nothing and names whom
it waits for); the cargo grid emptied with each unit put down; ALPHA's home is at war, invaded by
the host's race, on every machine once the host is back in space; the machines loaded one world;
every side moved units in the turns played on; the ends of turn, both ground turns' among them,
agree on every machine with the same world checksum; no program reported a fault, dropped a
message, fell out of step or had an End Turn refused.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
STAGE = sys.argv[3]
sys.argv[3:] = ["three"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import land_by_screens as lbs  # noqa: E402
import save_by_screens as sbs  # noqa: E402
import war_by_screens as wbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
NAMES = ["host", "alpha", "beta"]
# After the turns played by clicks the network scripts play on to the end of this space turn (as the
# trace counts them).
PLAYED_TO = 3
click, DUMP, FRESH, settle, meet, look = pbs.click, pbs.DUMP, pbs.FRESH, pbs.settle, lbs.meet, lbs.look


def first_run():
    """The war's set-up; in the host's first turn the save; the others wait."""
    s = wbs.set_up()
    s["host"] += ("until Space Turn 1\n" + click(SUMMARY_OK) + "wait 500\n" + sbs.save_by_screens() +
                  "waitfor all_saved\nwaitfor finished\n")
    for name in NAMES[1:]:
        s[name] += "until , HOST\nwaitfor all_saved\nwaitfor finished\n"
    return s


# The host's view after the load shows its home's corner of space; twelve presses of the right arrow
# (four a column) bring ALPHA's home and the transport beside it into view: the transport at
# TRANSPORT, the planet at ALPHA_HOME.
SCROLL_TO_ALPHA = "key RIGHT\nwait 200\n" * 12
TRANSPORT, ALPHA_HOME = (458, 278), (458, 328)
# On the landing screen the overview map's button and, on the overview, the landing zone the view is
# brought to; there the zone and the two hexes of its ring the units are put down on.
OVERVIEW, ZONE_ON_OVERVIEW = (552, 30), (72, 300)
ZONE, RING = (135, 253), [(135, 303), (135, 353)]
LOOKED = [("loaded", ", HOST"), ("landed", None), ("summary", None), ("ground", None)]
AFTER_DEFENCE = [("next_ground", None), ("back", ", HOST")]


def host_invades(others):
    """The host's turn goes on after the load: the landing on ALPHA's home, the invasion, its first
    ground turn, ALPHA's defence waited through, the next ground turn left for space, the end of turn."""
    s = "until Main\nwait 300\n" + DUMP + meet("host", others, "loaded") + SCROLL_TO_ALPHA
    s += click(TRANSPORT) + "wait 300\n" + DUMP + click(UNIT_LAND) + "wait 1500\n" + DUMP
    s += click(OVERVIEW) + "wait 800\n" + click(ZONE_ON_OVERVIEW) + "wait 800\n"
    s += click(ZONE) + "wait 300\n" + click(ZONE) + "wait 2500\n" + DUMP
    s += "".join(lbs.cargo_change(xy) for xy in RING)
    s += meet("host", others, "landed") + lbs.LAUNCH + DUMP
    # Down to the invasion: the question, the ground turn's summary, the ground turn ended.
    s += click(ALPHA_HOME) + "wait 1500\n" + DUMP + click(YES) + "wait 2000\n" + "until Invasion of planet\n"
    s += DUMP + meet("host", others, "summary") + click(SUMMARY_OK) + "wait 1000\n" + DUMP + meet("host", others, "ground")
    s += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n"
    # ALPHA's defence, waited through; in the next ground turn back to space (at war the panel asks).
    s += "until , ALPHA\nwait 200\n" + settle("host") + FRESH + "signal host_saw_alpha_ground\n"
    s += "until Invasion of planet\n" + DUMP + click(SUMMARY_OK) + "wait 1000\n" + DUMP
    s += meet("host", others, "next_ground")
    s += click(PLANET_SPACE) + "wait 300\n" + click(YES) + "wait 1500\n" + DUMP + meet("host", others, "back")
    return s + click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\nsignal host_ended_1\n"


def waits_for_host(name, points):
    return "".join(look(name, "host", point, text) for point, text in points)


def second_run():
    """Every machine loads the save; the host lands and invades, ALPHA defends, BETA waits; ALPHA and
    BETA play their space turns. The input scripts end there (none waits for a page that the turns
    played on may pass before it looks): the network scripts play on."""
    host = sbs.load_by_screens() + "until Waiting for\n" + DUMP + "signal host_waits\n"
    alpha, beta = sbs.load_by_screens(), sbs.load_by_screens()
    host += host_invades(["alpha", "beta"])
    host += pbs.waiting("host", "ALPHA", 1, None, fresh=True) + pbs.waiting("host", "BETA", 1, None, fresh=True)
    host += "until Space Turn 2\nsignal host_done\n"
    # ALPHA plays its planet's defence in its own ground turn: the summary, End Turn, Yes.
    alpha += waits_for_host("alpha", LOOKED)
    # While ALPHA's player reads the summary, BETA already names ALPHA's race as the side on turn.
    alpha += "until Defense of planet\n" + DUMP + "waitfor beta_saw_alpha_ground\n" + click(SUMMARY_OK) + "wait 1000\n"
    alpha += DUMP + "waitfor host_saw_alpha_ground\n"
    alpha += click(END_TURN) + "wait 200\n" + click(YES) + "wait 1500\n"
    alpha += waits_for_host("alpha", AFTER_DEFENCE) + "waitfor host_ended_1\n"
    alpha += pbs.own_turn("alpha", ["host", "beta"], 1, "", fresh=True) + pbs.waiting("alpha", "BETA", 1, None, fresh=True)
    alpha += "signal alpha_done\n"
    beta += waits_for_host("beta", LOOKED)
    # BETA takes no part on the planet: its help line names ALPHA's race and what it does ("Dragonian:
    # ground turn"), not the player.
    beta += "until Dragonian\nwait 200\n" + settle("beta") + FRESH + "signal beta_saw_alpha_ground\n"
    beta += waits_for_host("beta", AFTER_DEFENCE)
    beta += pbs.waiting("beta", "ALPHA", 1, None, fresh=True) + pbs.own_turn("beta", ["host", "alpha"], 1, "", fresh=True)
    beta += "signal beta_done\n"
    return {"host": host, "alpha": alpha, "beta": beta}


def planet_state(report, index):
    """A planet's line of a view report (owner, invader, at_war), or None."""
    return waiting_views.read_report(report)["planets"].get(index)


def staged_war(root, port, runs):
    """The first run (added to `runs`): the war's set-up and the save on every machine, then readied
    for the invasion by STAGE in every machine's folder. False, with the fault printed, when it failed."""
    staged = sbs.saved_and_staged(root, port, NAMES, first_run(), [STAGE], runs)
    if staged is not None:
        print(staged.strip())
    return staged is not None


def main():
    root = sp.new_run("halcy_war_invasion_")[0]
    port = hp.port_block()
    ok = True
    runs = []
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))
        if not staged_war(root, port, runs):
            return 1

        # The second run: the load, the invasion, the defence, the turns after.
        run = sbs.Run(root, port, "second", NAMES)
        runs.append(run)
        run.start_in_order(second_run(), [("host", None), ("alpha", "host_waits"), ("beta", "host_waits")],
                           sbs.play_on(PLAYED_TO))
        asked = {}
        done = lambda: all(run.seen(n + "_done") for n in NAMES)
        if not sp.wait_for(done, sp.time_left(), run.procs.values(), lambda: pbs.serve_settles(run.signals, asked)):
            print("FAIL: the turns after the load were not all played in time (%s not done; signals: %s)" %
                  (", ".join(n for n in NAMES if not run.seen(n + "_done")), " ".join(sorted(os.listdir(run.signals)))))
            ok = False
        for fault in sbs.played_on(run, NAMES, NAMES):
            print("FAIL: " + fault)
            ok = False
        traces = run.finish()
        scripts = {n: run.read(n, "script_second.txt") for n in NAMES}

        # Each unit put down on the landing screen left the cargo grid.
        unloads = 0
        for m in re.finditer(re.escape(lbs.CARGO_MARK), scripts["host"]):
            first = run.first_dump["host"] + scripts["host"][:m.start()].count("key F8")
            try:
                before, after = [pcx_pages.read_pcx(os.path.join(root, "host", "dump%d.pcx" % i))
                                 for i in (first, first + 1)]
            except (OSError, ValueError) as e:
                print("FAIL: no page of a unit put down: %s" % e)
                ok = False
                continue
            unloads += 1
            if not lbs.cargo_changed(before, after):
                print("FAIL: a unit put down on the landing screen left the cargo as it was (dump%d)" % (first + 1))
                ok = False
        if unloads != len(RING):
            print("FAIL: %d units were put down, not %d" % (unloads, len(RING)))
            ok = False

        # The invasion was made: once the host is back in space, ALPHA's home is at war, invaded by the
        # host's race, on every machine.
        for n in NAMES:
            s = scripts[n]
            at = s.find("signal host_at_back\n" if n == "host" else "waitfor host_at_back\n")
            report = os.path.join(root, n, "dump%d.view" % (run.first_dump[n] + s[:at].count("key F8") +
                                                            (-1 if n == "host" else 3)))
            try:
                state = planet_state(report, 1)
            except (OSError, ValueError, IndexError, KeyError) as e:
                state = "no report (%s)" % e
            if not isinstance(state, dict) or state.get("at_war") != 1 or state.get("invader") != 0:
                print("FAIL: %s: ALPHA's home after the invasion: %s" % (n, state))
                ok = False

        # Every waiting page is its fresh drawing and shows what the rules let the waiting race see;
        # every page dumped with its fresh drawing has a view report.
        for n in NAMES:
            for fault in pbs.stale_waiting_pages(os.path.join(root, n), scripts[n], run.first_dump[n]):
                print("FAIL: %s: %s" % (n, fault))
                ok = False
        dumped = {n: 2 * scripts[n].count(pbs.FRESH_PAIR) for n in NAMES}
        for fault in waiting_views.check_run(root, NAMES, dumped):
            print("FAIL: " + fault)
            ok = False

        # While ALPHA's player read its defence's summary, BETA's help line named ALPHA's race as the
        # side on turn, no longer the host's, whose ground turn had ended.
        s = scripts["beta"]
        report = os.path.join(root, "beta", "dump%d.view" % (
            run.first_dump["beta"] + s[:s.find("signal beta_saw_alpha_ground\n")].count("key F8") - 1))
        try:
            help_line = waiting_views.read_report(report).get("help")
        except (OSError, ValueError, IndexError, KeyError) as e:
            help_line = "no report (%s)" % e
        if not help_line or "Dragonian" not in help_line or "Vevozor" in help_line:
            print("FAIL: beta: while ALPHA read its summary the help line said %r" % help_line)
            ok = False

        # The ends of turn agree, both sides' ground turns among them; the machines loaded one world.
        ok = sbs.agree("after the load", traces, 5) and ok
        ground = lbs.ground_turn_players(traces["host"])
        if len(ground) < 2:
            print("FAIL: the ends of ground turns written are those of players %s" % sorted(ground))
            ok = False
        loaded = {n: re.findall(r"MPP reconnect: loaded world checksum (-?\d+)", run.read(n, "log/second_halcy.out"))
                  for n in NAMES}
        if len({tuple(v) for v in loaded.values()}) != 1 or not loaded["host"]:
            print("FAIL: the machines loaded different worlds: %s" % loaded)
            ok = False
        for fault in sbs.bad_lines(runs, NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: %d ends of turn agree on %d programs after the load" % (min(map(len, traces.values())), len(NAMES)))
            print("\n".join(traces["host"]))
        else:
            sbs.print_logs(runs, NAMES, traces=True)
    finally:
        ok = sp.finish(root, [p for r in runs for p in r.procs.values()]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
