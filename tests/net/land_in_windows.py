#!/usr/bin/env python3
"""A landing with a ground turn in a network battle, played in two real windows by real X input.

land_in_windows.py HALCY MKDATA [land|invade]     (run under xvfb-run; needs xdotool)

The two programs stand in windows on one X display as play_in_windows.py starts them and set up
the battle as it does. Then they play the turns of land_by_screens.py (with two programs): the
input scripts that the headless test gives each program are played here by X input, the programs
taking turns as the scripts' signals and waits order them. A program plays on until its script
waits for a signal not yet given or for a text its page does not show yet; then the other plays.
The scripts' page dumps are taken as pictures (the window must show the program's page), their
fresh drawings as play_in_windows.py's waiting pages (the window shows the page and the page is a
fresh drawing), the moves' marks are checked as it checks them (the unit left its hex).

With "invade" the invasion of land_by_screens.py is played the same way (five turns each, about
two and a half minutes on an idle machine: run by hand, not among the tests).

Every waiting page is held against the rules on its view report (waiting_views.py): the other
side's program keeps its space map while the host plays a ground turn on its own planet.
Checked too: every click on the landing screen's map that loads or unloads a unit changed the cargo
grid; the ends of turn, the ground turns' included, agree on both programs with the same world
checksum; nothing was dropped and no End Turn refused.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
KIND = sys.argv[3] if len(sys.argv) > 3 else "land"
del sys.argv[3:]
import play_in_windows as piw  # noqa: E402  (reads HALCY and MKDATA from sys.argv)

# The headless landing driver reads the count of programs and the kind of flow from its arguments.
sys.argv[3:] = ["two", KIND]
import land_by_screens as lbs  # noqa: E402
import play_by_screens as pbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import pcx_pages  # noqa: E402
import waiting_views  # noqa: E402

Failure = piw.Failure
FRESH_LINES = pbs.FRESH.splitlines()
DUMP_LINES = pbs.DUMP.splitlines()


def steps(script):
    """The steps of a headless input script as this driver plays them: ("signal", name),
    ("waitfor", name), ("until", text), ("settle",) for a pause the driver gives, ("fresh",) for a
    waiting page and its fresh drawing, ("play", lines) for a run of input and page dumps."""
    lines = [line for line in script.splitlines() if line]
    out, run = [], []

    def flush():
        if run:
            out.append(("play", "\n".join(run) + "\n"))
            del run[:]

    i = 0
    while i < len(lines):
        command, _, rest = lines[i].partition(" ")
        if lines[i:i + len(FRESH_LINES)] == FRESH_LINES:
            flush()
            out.append(("fresh",))
            i += len(FRESH_LINES)
            continue
        if command == "signal" and rest.startswith("settle_"):
            if i + 1 >= len(lines) or lines[i + 1] != "waitfor settled_" + rest[len("settle_"):]:
                raise Failure("a pause without its end: %r" % lines[i])
            flush()
            out.append(("settle",))
            i += 2
            continue
        if command in ("signal", "waitfor", "until"):
            flush()
            out.append((command, rest))
        else:
            run.append(lines[i])
        i += 1
    flush()
    return out


class Player:
    """A program's script being played: where it stands and what its pictures were."""

    def __init__(self, program, script):
        self.program, self.steps, self.at = program, steps(script), 0
        self.runs = 0
        # The page last shown before each signal: a waiting page, or the last page dumped.
        self.pages = {}

    def done(self):
        return self.at >= len(self.steps)

    def ready(self, signals):
        """Whether the next step can be played now."""
        step = self.steps[self.at]
        if step[0] == "waitfor":
            return step[1] in signals
        if step[0] == "until":
            return self.program.shows(step[1])
        return True

    def label(self):
        """The name of the next signal this program gives, which names its pictures."""
        for step in self.steps[self.at:]:
            if step[0] == "signal":
                return step[1]
        return "end"

    def step(self, signals, cargo):
        """Plays the next step; the pictures of a run with a load or an unload go to `cargo`."""
        step = self.steps[self.at]
        self.at += 1
        if step[0] == "signal":
            signals.add(step[1])
        elif step[0] == "settle":
            time.sleep(pbs.SETTLE_SECONDS)
        elif step[0] == "fresh":
            self.program.waits(self.label())
            # The fresh drawing of the waiting page, its last dump, is the page it showed.
            self.pages[self.label()] = pcx_pages.read_pcx(
                os.path.join(self.program.folder, "dump%d.pcx" % (self.program.dumps - 1)))
        elif step[0] == "play":
            self.runs += 1
            pages = self.program.play(step[1], "%s_%d" % (self.label(), self.runs))
            if pages:
                self.pages[self.label()] = pages[-1]
            lines = step[1].splitlines()
            for at in (i for i, line in enumerate(lines) if line == lbs.CARGO_MARK.strip()):
                first = sum(1 for i in range(at) if lines[i:i + len(DUMP_LINES)] == DUMP_LINES)
                cargo.append(pages[first:first + 2] + [self.program.pictures[first - len(pages)]])


def play_together(players):
    """Plays the scripts until all are done: each plays while it can; when it waits, the other
    plays. Failure when none can go on before the test's end."""
    signals, cargo = set(), []
    current = players[0]
    while not all(p.done() for p in players):
        if current.done() or not current.ready(signals):
            others = [p for p in players if p is not current and not p.done() and p.ready(signals)]
            if not others:
                if time.monotonic() > piw.sp.test_end():
                    raise Failure("the programs wait for each other: %s" % "; ".join(
                        "%s at %r" % (p.program.name, p.steps[p.at] if not p.done() else "its end") for p in players))
                time.sleep(0.1)
                continue
            current = others[0]
        if not current.program.alive():
            raise Failure("%s ended during the turns" % current.program.name)
        current.step(signals, cargo)
    return cargo


def main():
    try:
        subprocess.run(["xdotool", "version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    except (OSError, subprocess.CalledProcessError):
        print("SKIP: xdotool is missing (scripts/setup.sh installs it); the windows cannot be driven")
        return 77
    root = tempfile.mkdtemp(prefix="halcy_landwin_")
    port = hp.port_block()
    ok = True
    try:
        x_display = piw.XDisplay()
        host = piw.Program(root, "host", port, x_display)
        alpha = piw.Program(root, "alpha", port, x_display)
        for p in (host, alpha):
            p.find_window()
        started = time.monotonic()
        piw.set_up(host, alpha)
        print("set up in %.0f s" % (time.monotonic() - started))
        scripts = lbs.turn_scripts([])
        end = "until Space Turn %d\n" % (lbs.TURNS + 1)
        players = [Player(host, scripts["host"] + end), Player(alpha, scripts["alpha"] + "until , HOST\n")]
        cargo = play_together(players)
        print("%d turns each played in %.0f s" % (lbs.TURNS, time.monotonic() - started))
        for before, after, picture in cargo:
            if not lbs.cargo_changed(before, after):
                raise Failure("a click on the landing screen's map changed no cargo slot (%s)" % picture)
        if len(cargo) != 4:
            raise Failure("%d loads and unloads were played, not 4" % len(cargo))
        # Every waiting page showed what the rules let the waiting side see; the other side's
        # program kept its space map while the host played on its own planet, where that side takes
        # no part (the view report beside each page).
        faults = waiting_views.check_run(root, ["host", "alpha"])
        if faults:
            raise Failure("; ".join(faults[:8]))
        # The last turn's end is written once both programs have heard it.
        piw.wait_for_ends([host, alpha], 2 * lbs.TURNS)
        for p in (host, alpha):
            p.proc.terminate()
        for p in (host, alpha):
            p.proc.wait(timeout=10)
        piw.set_logs_aside([host, alpha], "land")
        agreed = piw.check_logs([host, alpha], "land", 2 * lbs.TURNS, False)
        grounds = lbs.ground_turn_players(agreed)
        if len(grounds) < (2 if lbs.INVADE else 1):
            raise Failure("the ends of ground turns agreed on are those of players %s" % sorted(grounds))
        print("ok: %d ends of turn agree on both programs" % len(agreed))
        print("\n".join(agreed))
        print("waiting pages against their fresh drawings: %s" %
              ", ".join("%d %s" % (n, k) for k, n in piw.WAITS.items()))
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL:", e)
        ok = False
        for p in piw.Program.everyone:
            for file in ("stderr.txt", "log/halcy.out"):
                print("--- %s %s:\n%s" % (p.name, file, piw.read(p, file)[-2500:]))
    finally:
        ok = piw.end_programs(root, ok)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
