#!/usr/bin/env python3
"""test_switches.py HALCY: the switches that only tests need act only in a run under test.

The real program runs with a window (SDL's dummy video and audio drivers, which draw and sound
nowhere), its game folder a copy of the one beside HALCY:
- a player's program with HALCY_NET_TURNS and HALCY_PROBE_DIR left in its environment, and
  HALCY_HEADLESS=10 (not "1"): it opens its window, plays no network turns, answers no probe, and
  its log says that the switches are ignored;
- the same with HALCY_TEST=1, as the window tests start it: the log says that the switches act, and
  the probe answers.
Each run ends at SIGTERM; neither run's log holds a report, nor its standard error a sanitizer's
report (program_runs.finish)."""
import os
import signal
import sys
import tempfile

sys.dont_write_bytecode = True  # the shared module leaves no cache in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_runs import check, copy_game_folder, failures, finish, read, start, stop, wait_for  # noqa: E402
import scripted_programs as sp  # noqa: E402  (the test's time)

halcy = sys.argv[1]


def run(root, name, extra):
    home = os.path.join(root, name)
    copy_game_folder(halcy, home)
    probe = os.path.join(home, "probe")
    os.makedirs(probe)
    env = dict(os.environ, HALCY_HOME=home, HALCY_WINDOW="1", SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               HALCY_HEADLESS="10", HALCY_NET_TURNS="1", HALCY_PROBE_DIR=probe)
    for key in ("HALCY_TEST", "HALCY_SCRIPT", "HALCY_NET_ROLE", "HALCY_NET_TRACE"):
        env.pop(key, None)
    env.update(extra)
    log = os.path.join(home, "log", "halcy.out")
    program = start(halcy, home, env)
    try:
        # The log is written in blocks: the pump's first passes write the switches' line at once.
        wait_for(lambda: "Test switches" in read(log) or program.poll() is not None, sp.time_left())
        running = program.poll() is None
        # The probe is asked whether the program shows a text of its title screen's film or
        # anything: any answer shows that it listens.
        with open(os.path.join(probe, "ask.part"), "w") as f:
            f.write("Halcyra\n")
        os.rename(os.path.join(probe, "ask.part"), os.path.join(probe, "ask"))
        # A program that listens answers within a pass of its pump; one that does not is given
        # the same bound (under load a late answer only makes the first run's check pass).
        wait_for(lambda: os.path.exists(os.path.join(probe, "answer")) or program.poll() is not None,
                 sp.time_left() if extra.get("HALCY_TEST") else 5)
        answered = os.path.exists(os.path.join(probe, "answer"))
    finally:
        stop(program)
    # Asked to stop, it ends at once (killed only when it did not, which fails here).
    check(program.returncode in (0, -signal.SIGTERM), "the %s's program ends at SIGTERM (status %s)" %
          (name, program.returncode))
    return running, answered, read(log)


root = tempfile.mkdtemp(prefix="halcy_test_switches_")
try:
    running, answered, log = run(root, "player", {})
    check(running, "a player's program with HALCY_HEADLESS=10 runs in its window")
    check("Test switches ignored: HALCY_PROBE_DIR=" in log and "HALCY_NET_TURNS=1 (they act only" in log,
          "its log says that the probe and the network switch are ignored: " + log[-400:])
    check("Test switches act" not in log, "and nothing says that it acts")
    check(not answered, "the probe is not answered")

    running, answered, log = run(root, "test", {"HALCY_TEST": "1"})
    check(running, "a test's program runs in its window")
    check("Test switches act: HALCY_PROBE_DIR=" in log and "HALCY_NET_TURNS=1\n" in log,
          "its log says that they act: " + log[-400:])
    check(answered, "the probe is answered")
finally:
    finish(root)

if failures:
    sys.exit(1)
