"""What the scripts that run the real program in tests/app share: a list of failed checks, waiting
for a condition within a bound, reading a file that may not be there yet, and a copy of the game
folder beside the program (its data, without the program, its logs and its saves)."""
import os
import shutil
import time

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
