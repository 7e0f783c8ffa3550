"""What the scripts that run the real program in tests/app share: a list of failed checks, waiting
for a condition within a bound, reading a file that may not be there yet, the check of a run's log
and standard error for reports, and a copy of the game folder beside the program (its data, without
the program, its logs and its saves)."""
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from scripted_programs import SANITIZER_REPORTS  # noqa: E402  (what the sanitizers write)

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


def check_reports(what, log, err, expected=()):
    """A run of the program reported nothing beyond the `expected` codes: no report (EXCEPTION code)
    in its log `log`, no sanitizer's report in its standard error `err` (both texts)."""
    codes = [int(c) for c in re.findall(r"EXCEPTION (\d+)", log) if int(c) not in expected]
    check(not codes, "%s: its log holds no report%s" % (what, " (it holds %s)" % codes if codes else ""))
    check_sanitizers(what, err)


def check_sanitizers(what, err):
    """A run's standard error `err` (its text) holds no sanitizer's report."""
    found = [line.strip() for line in err.splitlines() if any(m in line for m in SANITIZER_REPORTS)]
    check(not found, "%s: its standard error holds no sanitizer's report%s" % (what, ": %s" % found if found else ""))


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
