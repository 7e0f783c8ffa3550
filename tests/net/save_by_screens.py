#!/usr/bin/env python3
"""A network game saved, ended, started again, loaded and played on, by clicks and keys alone.

save_by_screens.py HALCY MKDATA two|three|held

Two real headless programs (with three, a third that joins, takes no race and watches) set up a
network battle on the set-up screens and play a turn each with a move, as play_by_screens.py
drives them. At the start of the host's second turn its player opens Options, Files, Save, names
slot 1 and saves: every machine saves the game at once; the save screen's Cancel goes back to the
map. Then every program is ended by its own player: the watcher closes its window, the host quits
with Esc and Yes, and the other player, whose game goes on alone once the host is gone, quits the
same way in its own turn. Every program is started again on its own folder; each player goes from
the title to the Battles screen's Load, picks slot 1 and loads it, and the machines meet again:
with two the host comes first and waits for the other side; with three the other side comes first
and looks for the session, and the host waits for the watcher, which comes last. Play goes on
where it was saved: two more turns each, each with a move by clicks, then two more that every
program's network script plays on (HALCY_NET_PLAY_ON: moves, attacks, purchases, a planet's ground
phase). The world checksums that the programs write at every end of turn agree, before the save and
after the reload.

Then the saves again with one bit changed in one unit record of the second machine's file (its
strength, its ammunition or its experience, three runs): the host refuses that machine's claim
and its wait names the machine, the machine's own box says its saved game differs and leads back
to the load screen, the watcher is told which machine it is, and no machine goes on or plays a
turn. Every page where a machine waits is kept (HALCY_TEST_KEEP keeps the folder; pcx_pages.py
makes PNGs of the dumps). The runs are bounded by the test's own time; the driver ends only its
programs.

With held, two programs play as with two, but the host's player types half the save's description
and stops: its script holds until the driver's signal, given HELD_SECONDS of real time later (past
the network's silence limit), then finishes the description and saves. Meanwhile the other player
sends it a chat line, whose notice must not stand over the description being typed (the pages at
the signal show no box) and must come up once the description is ended. Every machine must write
the slot, load it and play on in step as with two, and no log may say, before the save, that a
machine was silent, left or was lost. The changed saves are not tried again.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
HELD = sys.argv[3:4] == ["held"]
# The set-up, the turns and the moves are driven as play_by_screens.py drives them.
import play_by_screens as pbs  # noqa: E402  (reads HALCY, MKDATA and the count from sys.argv)
import hostile_peers as hp  # noqa: E402
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402

HALCY, MKDATA, THREE = pbs.HALCY, pbs.MKDATA, pbs.THREE
# How long the held description stands, in real seconds: past the network's silence limit (15 s).
HELD_SECONDS = 25.0
# Marks the pages the host dumps while its held description stands; the line the host's log writes
# for a chat line it received.
HELD_MARK, CHAT_HEARD = "wait 306\n", "MPP chat: <<< "
# What no log may say before the save in the held case: a machine was taken for silent, left or lost.
CUT_OFF = ("silent too long", "A player has left the game", "The network game was lost", "session was lost")

click, type_text, DUMP = pbs.click, pbs.type_text, pbs.DUMP
# The command panel's Options (slot 0 of the Main menu), Files (slot 11 of Options) and Files' Save
# (slot 2); the save screen's slot 1, its Save (or Load) and Cancel; the Battles screen's Load.
OPTIONS, FILES, FILES_SAVE = (572, 99), (572, 407), (572, 155)
SAVE_SLOT = 1
SLOT_BUTTON = (210, 126 + 25 * SAVE_SLOT)
SAVE_OK, SAVE_CANCEL = (291, 381), (391, 381)
BATTLES_LOAD = (125, 360)
BOX_OK = (320, 280)  # the OK of a message box
QUIT_YES = pbs.YES
DIFFERS = "differs from the host's"


def quit_by_keys():
    """Esc on the map asks on the panel whether to quit; Yes ends the program."""
    return "key ESC\nwait 300\n" + DUMP + click(QUIT_YES) + "wait 2000\n"


def save_by_screens():
    """Options, Files, Save; slot 1 named and saved. The save screen stays open (its Cancel leaves it)."""
    # Held: half the description, then the script holds until the driver's host_go; the pages at
    # that point are marked, and the chat line's notice comes up once the description is ended.
    name = (type_text("NET", enter=False) + "signal host_typing\nwaitfor host_go\n" + DUMP + DUMP + HELD_MARK +
            type_text("SAVE")) if HELD else type_text("NETSAVE")
    return (click(OPTIONS) + click(FILES) + click(FILES_SAVE) + "until Save Game\nwait 200\n" + click(SLOT_BUTTON) +
            name + click(SAVE_OK) + "wait 500\n" + DUMP + ("until Chat from the\n" if HELD else ""))


def first_run():
    """Set-up, a turn each with a move, the host's second turn with a move and the save, the end."""
    host = (pbs.to_setup() + click(pbs.SETUP_CREATE) + click(pbs.SETUP_FIRST_LIST) + click(pbs.SETUP_NAME) +
            type_text("GAMEP") + click(pbs.SETUP_START) + "until Select race\nsignal hosted\n" +
            click(pbs.row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % pbs.BACKGROUND +
            "until ALPHA\nuntil %d in session\n" % (3 if THREE else 2) + ("waitfor watch_ready\n" if THREE else "") +
            click(pbs.SLOT_START))
    alpha = (pbs.to_setup() + "waitfor hosted\n" + click(pbs.SETUP_FIRST_LIST) + click(pbs.SETUP_START) +
             "until GAMEP\n" + click(pbs.SETUP_FIRST_LIST) + click(pbs.SETUP_START) + "until Select race\nuntil HOST\n" +
             click(pbs.row_name(1)) + type_text("ALPHA") + "move %d %d\nwait 100\n" % pbs.BACKGROUND)
    watch = (pbs.to_setup() + "waitfor hosted\n" + click(pbs.SETUP_FIRST_LIST) + click(pbs.SETUP_START) +
             "until GAMEP\n" + click(pbs.SETUP_FIRST_LIST) + click(pbs.SETUP_START) +
             "until Select race\nuntil HOST\nsignal watch_ready\n")
    watchers = ["watch"] if THREE else []
    host += pbs.own_turn("host", ["alpha"] + watchers, 1, FIRST_MOVES["host"]) + pbs.waiting("host", "ALPHA", 1, None)
    alpha += pbs.waiting("alpha", "HOST", 1, None) + pbs.own_turn("alpha", ["host"] + watchers, 1, FIRST_MOVES["alpha"])
    watch += pbs.waiting("watch", "HOST", 1, None) + pbs.waiting("watch", "ALPHA", 1, None)
    # The host's second turn: the summary, then the save screen (slot 1, a description, Save,
    # Cancel). The driver signals once every machine wrote its save; then the players quit.
    host += ("until Space Turn 2\n" + click(pbs.SUMMARY_OK) + "wait 500\n" + DUMP +
             "".join("waitfor %s_saw_host_2\n" % o for o in ["alpha"] + watchers) +
             save_by_screens() + "waitfor all_saved\n" + click(SAVE_CANCEL) + "wait 300\n" +
             ("waitfor watch_closed\n" if THREE else "") + quit_by_keys())
    # Without the host the other player's game goes on alone: its own turn comes, and it quits. Held,
    # the other player sends a chat line while the host's description stands.
    chat = ("waitfor host_typing\nkey F5\nwait 300\n" + click(pbs.CHAT_INPUT) + type_text("HI") + "wait 200\n" +
            click(pbs.CHAT_EXIT) + "wait 300\n") if HELD else ""
    alpha += (pbs.waiting("alpha", "HOST", 2, None) + chat + "waitfor all_saved\nuntil network game was lost\n" + DUMP +
              "until Space Turn 2\n" + click(pbs.SUMMARY_OK) + "wait 500\n" + quit_by_keys())
    # The watcher, which has no turn to quit in, closes its window.
    watch += pbs.waiting("watch", "HOST", 2, None) + "waitfor all_saved\n" + DUMP + "signal watch_closed\nclose\n"
    return dict({"host": host, "alpha": alpha}, **({"watch": watch} if THREE else {}))


def load_by_screens():
    """From the title to the Battles screen's Load, slot 1 and Load: the reconnection begins."""
    return ("wait 1500\n" + click(pbs.INTRO_BUTTON) + "wait 500\n" + click(pbs.TITLE_START) + "wait 500\n" +
            click(BATTLES_LOAD) + "until Load Game\nwait 200\n" + click(SLOT_BUTTON) + "wait 200\n" + DUMP +
            click(SAVE_OK))


# The second run's network scripts play on after the input scripts to the end of this space turn
# (as the trace counts them): two more turns of each side after the two played by clicks.
PLAYED_TO = 5


def second_run():
    """The saved game loaded on every machine, which meet again; two more turns each with a move by
    clicks. The input scripts end there: the network scripts play on (see PLAYED_TO)."""
    watchers = ["watch"] if THREE else []
    # The pages of the waits: with two, the host is started first and waits for the other side;
    # with three, the other player's program is started first and looks for the session, and the
    # host waits for the watcher, which comes last.
    if THREE:
        host = load_by_screens() + "until Waiting for 1 watching\n" + DUMP + "signal host_waits\n"
        alpha = load_by_screens() + "until No session yet\n" + DUMP + "signal alpha_searches\n"
    else:
        host = load_by_screens() + "until Waiting for Hressa\n" + DUMP + "signal host_waits\n"
        alpha = load_by_screens()
    host += "until Main\nwait 300\n" + DUMP
    watch = load_by_screens()
    # The host's second turn goes on where it was saved: no summary comes first.
    host += (AFTER_MOVES["host"][2] + "".join("waitfor %s_saw_host_2\n" % o for o in ["alpha"] + watchers) +
             click(pbs.END_TURN) + "wait 200\n" + click(pbs.YES) + "wait 300\nsignal host_ended_2\n" +
             pbs.waiting("host", "ALPHA", 2, None) +
             pbs.own_turn("host", ["alpha"] + watchers, 3, AFTER_MOVES["host"][3]) +
             pbs.waiting("host", "ALPHA", 3, None))
    alpha += (pbs.waiting("alpha", "HOST", 2, None) +
              pbs.own_turn("alpha", ["host"] + watchers, 2, AFTER_MOVES["alpha"][2]) +
              pbs.waiting("alpha", "HOST", 3, None) +
              pbs.own_turn("alpha", ["host"] + watchers, 3, AFTER_MOVES["alpha"][3]))
    for turn in (2, 3):
        watch += pbs.waiting("watch", "HOST", turn, None) + pbs.waiting("watch", "ALPHA", turn, None)
    return dict({"host": host, "alpha": alpha}, **({"watch": watch} if THREE else {}))


# The moves after the reload. The host's view of its second turn shows its transport at the lower
# edge: two presses of the arrow key bring it up; it moves two hexes on toward the other side. The
# other side's destroyer goes on toward the host, two hexes a turn.
UNIT_MAGIC = bytes.fromhex("19237889")  # a unit record's first word, little-endian
# The changed bits: a field of a unit record (its offset in the record) and the bit, each in
# another unit of the file: strength, ammunition, experience.
FLIPS = [("strength", 44, 1, 0), ("ammunition", 80, 2, 1), ("experience", 56, 0, -1)]


def flipped(image, field, bit, unit):
    """The save image with one bit of one unit record's field changed."""
    records = [m.start() for m in re.finditer(re.escape(UNIT_MAGIC), image)]
    if not records:
        raise ValueError("no unit record in the save")
    at = records[unit] + field
    changed = bytearray(image)
    changed[at] ^= 1 << bit
    return bytes(changed), at


def refused_run():
    """Every machine loads its save; the second machine's differs. Each shows the refusal, and the
    wait's box says it once the wait goes on (the page is kept a little later). The refused machine's
    box leads back to the load screen."""
    told = "until %s\nwait 1500\n" % DIFFERS + DUMP
    host = load_by_screens() + told + "signal host_told\nwaitfor finished\n"
    alpha = (load_by_screens() + told + "until cannot play on\n" + click(BOX_OK) + "until Load Game\n" +
             "signal alpha_told\nwaitfor finished\n")
    watch = load_by_screens() + told + "signal watch_told\nwaitfor finished\n"
    return dict({"host": host, "alpha": alpha}, **({"watch": watch} if THREE else {}))


# The first turn's moves, which the moves after the reload continue from (the screens' test plays
# other moves of its own).
FIRST_MOVES = {
    "host": pbs.move(click((53, 353)) + click(pbs.UNIT_NEXT), (97, 278), (187, 278)),
    "alpha": pbs.move(click((457, 228)), (457, 228), (367, 228)),
}
AFTER_MOVES = {
    "host": {2: "key DOWN\nwait 300\nkey DOWN\nwait 300\n" + pbs.move(click((97, 403)), (97, 403), (187, 403)),
             3: "key DOWN\nwait 300\nkey DOWN\nwait 300\n" + pbs.move(click((187, 403)), (187, 403), (277, 403))},
    "alpha": {2: pbs.move(click((367, 228)), (367, 228), (277, 228)),
              3: pbs.move(click((277, 228)), (277, 228), (187, 228))},
}


class Run:
    """The programs of one run: each in its own game folder (kept from run to run, with its saves),
    a signals folder of the run's own, the run's logs set aside when it is over."""

    def __init__(self, root, port, label, names=None):
        self.root, self.port, self.label = root, port, label
        self.signals = os.path.join(root, "signals_" + label)
        os.makedirs(self.signals)
        self.procs = {}
        self.end = sp.test_end()
        self.held_since = None
        # Each program numbers its screen dumps on from those in its folder.
        self.first_dump = {n: len([f for f in os.listdir(os.path.join(root, n)) if re.match(r"dump\d+\.pcx$", f)])
                           for n in names or NAMES}

    def start(self, name, script, settings=None):
        self.procs[name] = sp.start(HALCY, os.path.join(self.root, name), script, self.port, self.signals,
                                    dict({"HALCY_NET_TRACE": "1"}, **(settings or {})), "script_%s.txt" % self.label)

    def seen(self, signal):
        return os.path.exists(os.path.join(self.signals, signal))

    def wait(self, test, all_alive=True):
        """Until `test` holds, the run's time is out, or a program ended (with all_alive). A held
        field's host_go is given HELD_SECONDS of real time after its host_typing."""
        def serve():
            if self.seen("host_typing") and not self.seen("host_go"):
                self.held_since = self.held_since or time.monotonic()
                # Held, the other player's chat line has come to the host by then.
                if time.monotonic() - self.held_since >= HELD_SECONDS and (
                        not HELD or CHAT_HEARD in self.read("host", "log/halcy.out")):
                    open(os.path.join(self.signals, "host_go"), "w").close()
        return sp.wait_for(test, self.end - time.monotonic(), self.procs.values() if all_alive else (), serve)

    def start_in_order(self, scripts, order, settings=None):
        """Starts the programs one after another, each once the signal before it was given."""
        for name, signal in order:
            if name not in scripts:
                continue
            if signal:
                self.wait(lambda: self.seen(signal))
            self.start(name, scripts[name], settings)

    def ended(self):
        """Until every program ended by itself (or the run's time is out); whether they all did."""
        return self.wait(lambda: all(p.poll() is not None for p in self.procs.values()), all_alive=False)

    def finish(self):
        """Ends the programs still running and sets the run's logs aside; returns the traces."""
        open(os.path.join(self.signals, "finished"), "w").close()
        for p in self.procs.values():
            if p.poll() is None:
                try:
                    p.wait(timeout=2)
                except subprocess.TimeoutExpired:
                    sp.stop(p)
        traces = {}
        for n in self.procs:
            log = os.path.join(self.root, n, "log")
            for f in ("nettrace.txt", "halcy.out"):
                if os.path.exists(os.path.join(log, f)):
                    os.replace(os.path.join(log, f), os.path.join(log, "%s_%s" % (self.label, f)))
            traces[n] = [l for l in self.read(n, "log/%s_nettrace.txt" % self.label).splitlines() if l]
        return traces

    def read(self, name, file):
        return sp.read(os.path.join(self.root, name), file)

    def moves_left_their_hexes(self):
        """Every move by clicks took the unit off its hex (the pages before and after the click)."""
        good = True
        for n in self.procs:
            script = self.read(n, "script_%s.txt" % self.label)
            for m in re.finditer(pbs.MOVE_MARK + r"wait (\d+)\nwait (\d+)\n", script):
                first = self.first_dump[n] + script[:m.start()].count("key F8")
                x, y = int(m.group(1)), int(m.group(2))
                try:
                    pages = [pcx_pages.read_pcx(os.path.join(self.root, n, "dump%d.pcx" % i))
                             for i in (first, first + 1)]
                except (OSError, ValueError) as e:
                    print("FAIL: %s: no page of the move: %s" % (n, e))
                    good = False
                    continue
                if pbs.area(pages[0], x, y) == pbs.area(pages[1], x, y):
                    print("FAIL: %s: the unit at %d,%d did not move (dump%d)" % (n, x, y, first + 1))
                    good = False
        return good


def saved_and_staged(root, port, names, scripts, stage, runs):
    """The first run of a test that plays on from a readied save: the programs `names` (each in its
    folder under `root`, which holds the data kit) run their `scripts`, in which the host's player
    saves and every machine saves at once; once every save is written the programs are ended, and the
    command `stage` (a list: the folder and the slot are added after its first word) readies each
    machine's save alike. The run is added to `runs`. Returns the last staging's output, or None when
    a step failed (said)."""
    run = Run(root, port, "first", names)
    runs.append(run)
    for name, script in scripts.items():
        run.start(name, script)
    saved = lambda: all(os.path.exists(os.path.join(root, n, "save", "game%d.sav" % SAVE_SLOT)) for n in names) and all(
        "network save into game%d.sav done" % SAVE_SLOT in run.read(n, "log/halcy.out") for n in names[1:])
    if not run.wait(saved):
        print("FAIL: the network save was not made on every machine")
        return None
    open(os.path.join(run.signals, "all_saved"), "w").close()
    run.finish()
    for n in names:
        staged = subprocess.run(stage[:1] + [os.path.join(root, n), str(SAVE_SLOT)] + stage[1:], capture_output=True,
                                text=True)
        if staged.returncode != 0:
            print("FAIL: %s: the save was not readied: %s" % (n, staged.stderr.strip()))
            return None
    return staged.stdout


NAMES = ["host", "alpha"] + (["watch"] if THREE else [])


def held_field_faults(run):
    """Whether the held description stood HELD_SECONDS and no log said, before the save, that a
    machine was silent, left or was lost (said)."""
    good = True
    if not (run.seen("host_typing") and run.seen("host_go")):
        print("FAIL: the host's description was not held")
        return False
    held = os.path.getmtime(os.path.join(run.signals, "host_go")) - os.path.getmtime(
        os.path.join(run.signals, "host_typing"))
    print("the host held its description for %.1f s" % held)
    # The chat line that came meanwhile stood in no box over the description.
    script = run.read("host", "script_%s.txt" % run.label)
    if HELD_MARK not in script or pbs.notice_box_on_last_pages(os.path.join(run.root, "host"),
                                                               script[:script.index(HELD_MARK)]):
        print("FAIL: the chat line's notice stood over the description being typed")
        good = False
    for n in NAMES:
        log = run.read(n, "log/halcy.out")
        # The other machine's log up to its save (the host's players quit after it, on purpose).
        saved = log.find("network save into game%d.sav" % SAVE_SLOT)
        before = log if n == "host" or saved < 0 else log[:saved]
        for note in CUT_OFF:
            if note in before:
                print("FAIL: %s logged %r before the save" % (n, note))
                good = False
    return good
BAD = ("message dropped", "MPP desync", "End Turn refused")


def play_on(turns):
    """The settings of a program whose network script plays on once its input script has run out:
    every turn of its side in the play-on mode (moves in space and on a planet, attacks, purchases),
    up to space turn `turns` as the trace counts them (the screens say one more); then it ends."""
    return {"HALCY_NET_TURNS": str(turns), "HALCY_NET_PLAY_ON": "99"}


def played_on(run, names, sides):
    """Failure lines, once every program ended by itself (or the run's time is out): a program still
    running, a program that did not end with its turns (a machine a message behind the one that
    ended first may lose the session in the last space turn instead), or a side of `sides` that
    moved no unit in the play-on mode."""
    faults = []
    if not run.ended():
        faults.append("%s run: the turns played on were not all played in time (%s still running)" %
                      (run.label, ", ".join(n for n, p in run.procs.items() if p.poll() is None)))
    for n in names:
        log = run.read(n, "log/halcy.out") or run.read(n, "log/%s_halcy.out" % run.label)
        if "space turns played" not in log and "the battle ended" not in log and "the network game ended" not in log:
            faults.append("%s run: %s did not end with its turns" % (run.label, n))
        if n in sides and not re.search(r"net script: unit \d+ moves", log):
            faults.append("%s run: %s moved no unit after the load" % (run.label, n))
    return faults


def bad_lines(runs, names):
    """A failure line for each program of each run whose log holds one of BAD."""
    return ["%s run: %s logged %r" % (r.label, n, bad) for r in runs for n in names
            for bad in BAD if bad in r.read(n, "log/%s_halcy.out" % r.label)]


def print_logs(runs, names, traces=False, tail=2500):
    """Prints the end of each program's log of each run (and its ends of turn with `traces`), for a
    run that failed."""
    for r in runs:
        for n in names:
            if traces:
                print("--- %s %s trace:\n%s" % (r.label, n, r.read(n, "log/%s_nettrace.txt" % r.label)))
            print("--- %s %s log tail:\n%s" % (r.label, n, r.read(n, "log/%s_halcy.out" % r.label)[-tail:]))


def agree(label, traces, least):
    """Every program wrote at least `least` ends of turn, all with the host's checksums."""
    good = True
    for n, t in traces.items():
        if len(t) < least:
            print("FAIL: %s: %s wrote %d ends of turn, not %d" % (label, n, len(t), least))
            good = False
    shortest = min(len(t) for t in traces.values())
    if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
        print("FAIL: %s: the ends of turn differ" % label)
        good = False
    return good


def main():
    root = tempfile.mkdtemp(prefix="halcy_save_screens_")
    port = hp.port_block()
    ok = True
    runs = []
    try:
        for name in NAMES:
            sp.prepare_folder(MKDATA, os.path.join(root, name))
        save = lambda n: os.path.join(root, n, "save", "game%d.sav" % SAVE_SLOT)

        # The first run: set-up, a turn each, the save, every program ended by its player.
        run = Run(root, port, "first")
        runs.append(run)
        for name, script in first_run().items():
            run.start(name, script)
        saved = lambda: all(os.path.exists(save(n)) for n in NAMES) and all(
            "network save into game%d.sav done" % SAVE_SLOT in run.read(n, "log/halcy.out") for n in NAMES[1:])
        if not run.wait(saved):
            print("FAIL: the network save was not made on every machine")
            ok = False
        open(os.path.join(run.signals, "all_saved"), "w").close()
        if not run.wait(lambda: all(p.poll() is not None for p in run.procs.values()), all_alive=False):
            print("FAIL: not every program was ended by its player: %s" %
                  [n for n, p in run.procs.items() if p.poll() is None])
            ok = False
        ok = run.moves_left_their_hexes() and ok
        if HELD:
            ok = held_field_faults(run) and ok
        firsts = run.finish()
        ok = agree("before the save", firsts, 2) and ok
        if not ok:
            return 1
        saves = {}
        for n in NAMES:
            with open(save(n), "rb") as f:
                saves[n] = f.read()

        # The second run: every program loads the save and the machines meet again; two more
        # turns each. With two the host comes first and waits for the other side; with three
        # the other side comes first and looks for the session, and the host waits for the watcher.
        run = Run(root, port, "second")
        runs.append(run)
        order = [("alpha", None), ("host", "alpha_searches"), ("watch", "host_waits")] if THREE else [
            ("host", None), ("alpha", "host_waits")]
        run.start_in_order(second_run(), order, play_on(PLAYED_TO))
        if not run.wait(lambda: run.seen("alpha_ended_3")):
            print("FAIL: the turns after the reload were not all played in time (exit codes %s)" %
                  {n: p.poll() for n, p in run.procs.items()})
            ok = False
        for fault in played_on(run, NAMES, ["host", "alpha"]):
            print("FAIL: " + fault)
            ok = False
        ok = run.moves_left_their_hexes() and ok
        seconds = run.finish()
        # The four turns played by clicks, and the turns played on after them.
        ok = agree("after the reload", seconds, 6) and ok
        loaded = {n: re.findall(r"MPP reconnect: loaded world checksum (-?\d+)", run.read(n, "log/second_halcy.out"))
                  for n in NAMES}
        if len({tuple(v) for v in loaded.values()}) != 1 or not loaded["host"]:
            print("FAIL: the machines loaded different worlds: %s" % loaded)
            ok = False
        if seconds["host"] and "space turn 1, player 0," not in seconds["host"][0]:
            print("FAIL: the game did not go on in the turn it was saved in: %s" % seconds["host"][0])
            ok = False
        # Every waiting page, those right after the reload among them, shows what the rules let the
        # waiting side see (waiting_views.py, on the view report beside each page).
        for fault in waiting_views.check_run(run.root, NAMES):
            print("FAIL: " + fault)
            ok = False

        # One bit of the second machine's save changed: the host refuses it and says whose save
        # differs; that machine says its own does; the watcher learns which; nobody plays a turn.
        for what, field, bit, unit in FLIPS if not HELD else ():
            for n in NAMES:
                image = saves[n]
                if n == "alpha":
                    image, at = flipped(image, field, bit, unit)
                with open(save(n), "wb") as f:
                    f.write(image)
            run = Run(root, port, "changed_" + what)
            runs.append(run)
            run.start_in_order(refused_run(), [("host", None), ("alpha", None), ("watch", None)])
            told = lambda: all(run.seen("%s_told" % n) for n in NAMES)
            if not run.wait(told):
                print("FAIL: %s: the refusal was not shown on %s (byte %d of the save changed)" %
                      (what, [n for n in NAMES if not run.seen("%s_told" % n)], at))
                ok = False
            # A moment more: nothing may go on after the refusal.
            time.sleep(0.5)
            for n in NAMES:
                if "every side is back" in run.read(n, "log/halcy.out"):
                    print("FAIL: %s: %s went on with a changed save" % (what, n))
                    ok = False
            traces = run.finish()
            if any(traces.values()):
                print("FAIL: %s: a turn was played with a changed save: %s" % (what, traces))
                ok = False
            host_log = run.read("host", "log/changed_%s_halcy.out" % what)
            if not re.search(r"the saved game of ALPHA \(race slot 1\) differs from the host's", host_log):
                print("FAIL: %s: the host's log does not name the machine whose save differs" % what)
                ok = False

        for fault in bad_lines(runs, NAMES):
            print("FAIL: " + fault)
            ok = False
        if ok:
            print("ok: %d ends of turn agree on %d programs before the save, %d after the reload; %d changed "
                  "saves refused" % (min(map(len, firsts.values())), len(NAMES), min(map(len, seconds.values())),
                                     0 if HELD else len(FLIPS)))
        else:
            print_logs(runs, NAMES, tail=1500)
    finally:
        ok = sp.finish(root, [p for r in runs for p in r.procs.values()]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
