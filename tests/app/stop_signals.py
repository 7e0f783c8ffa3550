#!/usr/bin/env python3
"""stop_signals.py HALCY: the real program in a window (run it under xvfb-run) ends at SIGINT or
SIGTERM wherever it waits, with the signal's usual status, and closes its window; a start-up that
cannot read a file says so on the standard error, naming the file as it is spelt on disk, and a
signal ends it while its message box is up. No run's log holds a report, nor its standard error a
sanitizer's report, and every run ends as its case says (program_runs.finish). The game folder is a
copy of the one beside HALCY."""
import os
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # the shared module leaves no cache in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_runs import check, copy_game_folder, failures, finish, read, wait_for  # noqa: E402
import program_runs  # noqa: E402
import scripted_programs as sp  # noqa: E402  (a log set aside before the next run)

halcy = sys.argv[1]
# The ends each run was given on purpose, (program, status): a SIGINT, a start-up that fails.
ends = []


def start(home, run):
    """The program in its window on the game folder; each run's standard error in a file of its own."""
    env = dict(os.environ, HALCY_HOME=home, HALCY_WINDOW="1", SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
    env.pop("HALCY_HEADLESS", None)
    # The log of the run before is set aside (the end of the run reads it): the film's line of the
    # run before is not this run's.
    sp.keep_last_log(home)
    return program_runs.start(halcy, home, env, "stderr_%d.txt" % run)


root = tempfile.mkdtemp(prefix="halcy_stop_signals_")
try:
    home = os.path.join(root, "game")
    copy_game_folder(halcy, home)

    # During the intro film, and again a little later, whatever the program is doing then.
    for run, (sig, after) in enumerate(((signal.SIGTERM, "Smacker File"), (signal.SIGINT, "Smacker File"),
                                        (signal.SIGTERM, None))):
        name = signal.Signals(sig).name
        log = os.path.join(home, "log", "halcy.out")
        program = start(home, run)
        err_path = program.halcy_stderr
        # A signal before the program has set up its handlers would end it without a word: the
        # handlers come first, so each case waits until the program has opened its log (bounded: a
        # loaded machine starts late). The log is written in blocks: the film's line may come late,
        # and then the time is enough.
        wait_for(lambda: os.path.exists(log) or program.poll() is not None, sp.time_left())
        wait_for(lambda: (after and after in read(log)) or program.poll() is not None, 3 if after else 5)
        running = program.poll() is None
        check(running, "the program runs until the signal")
        program.send_signal(sig)
        try:
            code = program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            code = None
        program_runs.stop(program)
        check(code == -sig, "%s ends the program with the signal's status (got %s)" % (name, code))
        check("ended by " + name in read(err_path), "the standard error says so: " + read(err_path).strip())
        ends.append((program, -sig))

    # Without its palette the program cannot start: the standard error names palette.bmp (as the
    # data kit spells it); a signal ends it while the box is up. (Where the display cannot show
    # SDL's box, the program has ended by itself with status 1.)
    os.rename(os.path.join(home, "palette.bmp"), os.path.join(home, "palette.gone"))
    program = start(home, 3)
    err_path = program.halcy_stderr
    said = wait_for(lambda: "cannot read" in read(err_path) or program.poll() is not None, sp.time_left())
    err = read(err_path)
    check(said and "cannot read palette.bmp: " in err, "the standard error names palette.bmp: " + err.strip())
    check("PALETTE.BMP" not in err, "no other spelling of the name")
    # The box runs in a child process of the program; where the display cannot show it, the child
    # ends at once and the program then ends by itself with status 1, saying so. A box's process
    # still there is signalled: where it was only failing, the program may be on its way out with
    # status 1 before it sees the signal, which its standard error then explains.
    def box_child():
        try:
            with open("/proc/%d/task/%d/children" % (program.pid, program.pid)) as f:
                return bool(f.read().split())
        except OSError:
            return False

    wait_for(lambda: box_child() or program.poll() is not None, sp.time_left())
    box_up = program.poll() is None and box_child()
    if box_up:
        program.send_signal(signal.SIGTERM)
    try:
        code = program.wait(timeout=15)
    except subprocess.TimeoutExpired:
        code = None
    program_runs.stop(program)
    not_shown = "the error box could not be shown" in read(err_path)
    if box_up and not not_shown:
        check(code == -signal.SIGTERM, "SIGTERM ends the program while its box is up (got %s)" % code)
    else:
        check(code in ((1, -signal.SIGTERM) if box_up else (1,)),
              "the program whose box could not be shown ended with status 1 (got %s)" % code)
        ends.append((program, 1))
finally:
    finish(root, ends)

if failures:
    sys.exit(1)
