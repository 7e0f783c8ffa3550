"""What the scripts that run the real program in tests/app share: a list of failed checks, waiting
for a condition within a bound, reading a file that may not be there yet, the start of a program
in its game folder and the end of a run (scripted_programs.finish: how every program ended, every
log's reports, every standard error's sanitizer's reports), and a copy of the game folder beside
the program (its data, without the program, its logs and its saves)."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
import scripted_programs as sp  # noqa: E402  (the end of a run)
from scripted_programs import stop  # noqa: E402,F401  (a program ended as a stop asks: SIGTERM, bounded)

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def start(halcy, home, env, err_name="stderr.txt"):
    """Starts the program with the environment `env` on its game folder `home`, its standard error
    into `err_name` there (added to what the file holds); the end of the run (finish) checks how it
    ended."""
    err_path = os.path.join(home, err_name)
    with open(err_path, "a") as err:
        program = subprocess.Popen([halcy], env=env, stdout=subprocess.DEVNULL, stderr=err)
    program.halcy_folder = home
    program.halcy_stderr = err_path
    sp.STARTED.append(program)
    return program


def finish(root, ends=()):
    """The end of a run (scripted_programs.finish) for every program started under `root`: each one
    still running is stopped, and the run passes when each ended by itself with status 0 or at a
    SIGTERM (or as one of the `ends`, (program, status) pairs, that the script brought about on
    purpose), no log holds a report and no standard error a sanitizer's report. The folder is
    removed (kept with HALCY_TEST_KEEP)."""
    check(sp.finish(root, [], ends=ends),
          "every program ended cleanly, no log holds a report and no standard error a sanitizer's report")


def run_to_end(halcy, home, script, config=None):
    """Runs the program headless on its folder with the input script until it ends, with `config`
    as its settings file when given; its exit status (None when it had not ended within the test's
    time: the end of the run stops it)."""
    if config:
        os.makedirs(os.path.join(home, "log"), exist_ok=True)
        with open(os.path.join(home, "log", "halcy.cfg"), "w") as f:
            f.write(config)
    program = sp.start(halcy, home, script, 0, home)
    sp.wait_for(lambda: program.poll() is not None, sp.time_left())
    return program.poll()


def view_line(view, key):
    """The rest of the view report's line that starts with `key` and a blank ("" when none)."""
    for text in view.split("\n"):
        if text.startswith(key + " "):
            return text[len(key) + 1:]
    return ""


def copy_game_folder(halcy, home):
    source = os.path.dirname(os.path.abspath(halcy))
    os.makedirs(home, exist_ok=True)
    for entry in os.listdir(source):
        if entry in ("halcy", "log", "save"):
            continue
        path = os.path.join(source, entry)
        if os.path.isdir(path):
            shutil.copytree(path, os.path.join(home, entry))
        else:
            shutil.copy(path, os.path.join(home, entry))
