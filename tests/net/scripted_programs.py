"""What the network scripts share: real game programs run headless by input scripts, each in a game
folder of its own; the steps of those scripts; the reading of the programs' files; the end of a run
with its check of every log for reports.

The steps of an input script (each returns script lines, to be added up):
  click(xy)                     the pointer moves to xy and clicks there
  type_text(text, enter=True)   the text's keys, a blank as SPACE; then RETURN, unless `enter` is False
  to_setup(battle="", war=False)  from the intro to the network set-up: by the Battles screen's
                                Network button (`battle`: script lines played first on that screen,
                                which pick a battle), or with `war` by War Setup and its Network button
Files and waits:
  read(folder, file)            the text of a file in a folder ("" where there is none yet)
  reader(root)                  read(name, file) for the program folders under a run's root
  wait_for(test, seconds, procs=(), each=None)
                                until test() holds, the seconds are over (real time) or one of
                                `procs` ended; each() is called on every round; returns test()
  time_left(), test_end()       the bound of a wait for a state that the programs reach in play:
                                the test's own time (TEST_SECONDS, its limit), less its end's
Programs: new_run, prepare_folder, start, start_all (a program started again in its folder keeps the
last run's log beside the new one, as halcy.out.1, .2, ...).
The end of a run:
  stop(*procs)                  ends the programs still running as a stop asks (SIGTERM), waiting a
                                bounded time; only then by force (SIGKILL), which finish counts as
                                a failure unless the case names the program among the `killed`
  finish(root, procs, pngs=False, expected=(), killed=(), ends=())
                                stops every program still running (stop), checks every log under
                                `root` (every run's, those set aside included) for report codes,
                                every standard error there for a sanitizer's report and how every
                                program started under `root` ended, removes the run's folder (kept
                                with HALCY_TEST_KEEP); returns whether all is clean: no report
                                beyond the `expected` (program folder, code) pairs that a case
                                names, each with the reason in a comment beside it; no sanitizer's
                                report; every program ended by itself with status 0 or at a stop's
                                SIGTERM, except the `killed` processes, which the case killed on
                                purpose (their SIGKILL is no failure, their standard error is read),
                                and the `ends` ((process, status) pairs), which the case ended
                                another way on purpose (a SIGINT, a start-up that fails)
  report_failures(root, expected=())  the check of the logs alone: one line for each report not
                                expected
  stderr_failures(root)         the check of the standard errors alone (every stderr*.txt under
                                `root`): one line for each sanitizer's report
  status_failures(root, procs, killed=(), ends=())  the check of the ends alone: one line for each
                                program that ended otherwise
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pcx_pages
from screen_places import BATTLES_NETWORK, BATTLES_WAR_SETUP, INTRO_BUTTON, TITLE_START, WARS_NETWORK

# Waits stretch by this factor where the programs run slowly (the sanitizer build sets it).
TIME_SCALE = float(os.environ.get("HALCY_TEST_TIME_SCALE", "1"))
# The time a process test has in all: its limit in this build (HALCY_TEST_SECONDS, which the tests'
# CMake file sets with the limit), counted from the driver's start. A wait for a state that the
# programs reach in play is bounded by the end of that time, less what the run's end takes
# (END_SECONDS), never by a shorter time of its own: a busy machine plays slowly, and a bound that a
# slow run can pass would take it for a hung one.
TEST_SECONDS = float(os.environ.get("HALCY_TEST_SECONDS", "300"))
_DRIVER_STARTED = time.monotonic()

# Settings of the network layer that a program started by a test takes only when the test gives
# them: one left in the caller's environment would change how the program joins.
NET_SETTINGS = ("HALCY_NET_ROLE", "HALCY_NET_BIND", "HALCY_NET_HOSTS", "HALCY_NET_SLOT", "HALCY_NET_TURNS",
                "HALCY_NET_TRACE", "HALCY_NET_LOAD", "HALCY_NET_SAVE_TURN")


def click(xy):
    return "move %d %d\nwait 50\nclick %d %d\nwait 150\n" % (xy[0], xy[1], xy[0], xy[1])


def type_text(text, enter=True):
    lines = "".join(("key SPACE\n" if c == " " else "key %s\n" % c) + "wait 30\n" for c in text)
    return lines + ("key RETURN\nwait 100\n" if enter else "")


def to_setup(battle="", war=False):
    s = "wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n" + battle
    if war:
        s += click(BATTLES_WAR_SETUP) + "wait 500\n" + click(WARS_NETWORK)
    else:
        s += click(BATTLES_NETWORK)
    return s + "until Multi-Player Setup\n"


def read(folder, file):
    try:
        with open(os.path.join(folder, file), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(test, seconds, procs=(), each=None):
    end = time.monotonic() + seconds
    while not test() and time.monotonic() < end and all(p.poll() is None for p in procs):
        if each:
            each()
        time.sleep(0.05)
    return test()


def traces_hold(read, names, least, seconds, procs=()):
    """Waits until each program's end-of-turn trace holds `least` lines (a machine writes another's
    end of turn as its message comes, which may be after that machine's script saw the turn's change
    on its page), bounded by `seconds`; whether they all did."""
    lines = lambda n: [l for l in read(n, "log/nettrace.txt").splitlines() if l]
    return wait_for(lambda: all(len(lines(n)) >= least for n in names), seconds, procs)


def new_run(prefix):
    """A new folder for a run and the folder of its signals within; returns both."""
    root = tempfile.mkdtemp(prefix=prefix)
    signals = os.path.join(root, "signals")
    os.makedirs(signals)
    return root, signals


def reader(root):
    """read(name, file): the text of a file of a program's folder ("" where there is none yet)."""
    return lambda name, file: read(os.path.join(root, name), file)


def show_failure(names, traces, read):
    """What a failed run shows of each program: its ends of turn, standard error and log's tail."""
    for n in names:
        print("---", n, "trace:\n" + "\n".join(traces[n]))
        print("---", n, "stderr:\n" + read(n, "stderr.txt")[-2000:])
        print("---", n, "log tail:\n" + read(n, "log/halcy.out")[-3000:])


def log_failures(read, names, notes=("message dropped", "MPP desync", "End Turn refused", "differs")):
    """What the programs' logs say went wrong: each of the `notes` a log holds (the reports of every
    log are checked at the run's end, by finish)."""
    found = []
    for n in names:
        log = read(n, "log/halcy.out")
        found += ["%s logged %r" % (n, note) for note in notes if note in log]
    return found


def show_outcome(ok, names, traces, read, shortest):
    """A failed run's programs (see show_failure), or the ends of turn that agree."""
    if not ok:
        show_failure(names, traces, read)
    else:
        print("ok: %d ends of turn agree on %d programs" % (shortest, len(names)))
        print("\n".join(traces["host"]))


def prepare_folder(kit_writer, folder):
    """Puts the data kit into a program's folder and sets its configuration to fast mode."""
    subprocess.run([kit_writer, folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    os.makedirs(os.path.join(folder, "log"), exist_ok=True)
    with open(os.path.join(folder, "log", "halcy.cfg"), "a") as cfg:
        cfg.write("\nSUPERFAST 1\n")


def faults(log):
    """The fault codes a program's log reports (an ordinary game reports none)."""
    return re.findall(r"EXCEPTION (\d+)", log)


def keep_last_log(folder):
    """Sets the log of the last program run in `folder` aside (log/halcy.out.1, .2, ...) before
    another starts there: the program writes its log anew, and the check of the run's end reads
    every run's."""
    log = os.path.join(folder, "log", "halcy.out")
    if os.path.exists(log):
        n = 1
        while os.path.exists("%s.%d" % (log, n)):
            n += 1
        os.replace(log, "%s.%d" % (log, n))


def reports(root):
    """(program folder, code, log file) of every report in every program's log under `root`: the
    logs of every run, those a test set aside under other names (halcy1.out, first_halcy.out, ...)
    included."""
    found = []
    for folder, _, files in sorted(os.walk(root)):
        if os.path.basename(folder) != "log":
            continue
        name = os.path.relpath(os.path.dirname(folder), root)
        for f in sorted(files):
            if re.search(r"halcy\d*\.out", f):
                found += [(name, int(code), f) for code in faults(read(folder, f))]
    return found


def report_failures(root, expected=()):
    """What the logs under `root` report beyond the `expected` (program folder, code) pairs: one line
    for each report."""
    expected = {tuple(e) for e in expected}
    return ["%s reported %d (log/%s)" % r for r in reports(root) if (r[0], r[1]) not in expected]


# What the sanitizers write on a program's standard error when they find a fault: a memory error, a
# leak at the program's end, undefined behaviour (which does not stop the program).
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def stderr_failures(root):
    """The sanitizers' reports in the standard errors under `root` (every stderr*.txt, of every
    run): one line for each."""
    found = []
    for folder, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            if re.match(r"stderr.*\.txt$", f):
                for line in read(folder, f).splitlines():
                    if any(marker in line for marker in SANITIZER_REPORTS):
                        found.append("%s/%s: %s" % (os.path.relpath(folder, root), f, line.strip()))
    return found


# Every program that start() began, in order: the end of a run checks how each under its root ended.
STARTED = []
# How long a program asked to stop may take to end (its sanitizers report on its way out).
STOP_SECONDS = 15.0 * TIME_SCALE
# What a run's end may take: the stop of its programs and the reading of what they left.
END_SECONDS = STOP_SECONDS + 30.0 * TIME_SCALE


def test_end():
    """When a wait for a state the programs reach in play gives up (time.monotonic()): the end of the
    test's own time (TEST_SECONDS) less what its end takes."""
    return _DRIVER_STARTED + TEST_SECONDS - END_SECONDS


def time_left():
    """The seconds left until test_end(), the bound of a wait for a state."""
    return max(0.0, test_end() - time.monotonic())


def stop(*procs):
    """Ends the programs still running as a stop asks (SIGTERM, to all of them at once: the program
    ends at once with that status), waiting at most STOP_SECONDS; one that does not end by then is
    killed (SIGKILL) and marked so: finish fails on it unless the case killed it on purpose."""
    running = [p for p in procs if p.poll() is None]
    for p in running:
        p.terminate()
    end = time.monotonic() + STOP_SECONDS
    for p in running:
        try:
            p.wait(timeout=max(0.0, end - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.halcy_forced = True
            p.kill()
            p.wait()


def program_name(root, proc):
    folder = getattr(proc, "halcy_folder", None)
    return os.path.relpath(folder, root) if folder else "the program of process %d" % proc.pid


def status_failures(root, procs, killed=(), ends=()):
    """How the programs ended, where not cleanly: one line for each program of `procs` that ended
    other than by itself with status 0 or at a SIGTERM (a stop's, the test's or its window's close),
    or that a stop had to kill. A program the case `killed` on purpose may also have ended by SIGKILL,
    and one of the `ends` ((process, status) pairs) with the status the case gave it on purpose."""
    killed = set(killed)
    named = {}
    for p, status in ends:
        named.setdefault(p, set()).add(status)
    found = []
    for p in procs:
        clean = {0, -signal.SIGTERM} | ({-signal.SIGKILL} if p in killed else set()) | named.get(p, set())
        if getattr(p, "halcy_forced", False) and p not in killed:
            found.append("%s did not end within %.0f s of SIGTERM and was killed" % (program_name(root, p),
                                                                                    STOP_SECONDS))
        elif p.returncode not in clean:
            found.append("%s ended with status %s" % (program_name(root, p), p.returncode))
        else:
            continue
        # What the program said last, for the failure's reader.
        # (A driver that gives each run of a folder a standard error of its own names it.)
        err_file = getattr(p, "halcy_stderr", None)
        if not err_file and getattr(p, "halcy_folder", None):
            err_file = os.path.join(p.halcy_folder, "stderr.txt")
        err = read(os.path.dirname(err_file), os.path.basename(err_file)) if err_file else ""
        if err:
            found[-1] += "; its standard error ends:\n" + "\n".join(err.splitlines()[-8:])
    return found


def start(halcy, folder, script, port, signals, settings=None, script_name="script.txt"):
    """Starts the program headless in its folder with its input script (written as `script_name`);
    `settings` are further environment settings (HALCY_NET_TRACE, HALCY_NET_TURNS, ...). A program
    started again in the same folder adds its standard error to the last one's."""
    with open(os.path.join(folder, script_name), "w") as f:
        f.write(script)
    keep_last_log(folder)
    env = dict(os.environ)
    for key in NET_SETTINGS:
        env.pop(key, None)
    env.update({"HALCY_HEADLESS": "1", "HALCY_HOME": folder, "HALCY_NET_PORT": str(port),
                "HALCY_SCRIPT": os.path.join(folder, script_name), "HALCY_SIGNALS": signals})
    env.update(settings or {})
    with open(os.path.join(folder, "stderr.txt"), "a") as err:
        proc = subprocess.Popen([halcy], env=env, stdout=subprocess.DEVNULL, stderr=err)
    proc.halcy_folder = folder
    STARTED.append(proc)
    return proc


def start_all(halcy, kit_writer, root, scripts, port, signals, settings=None, procs=None):
    """Starts a program for each of the `scripts` (name: input script), each in the folder of its
    name under `root` with the data kit (see prepare_folder and start); returns the processes by
    name (added to `procs` when given, so that a failed start still ends those started)."""
    procs = {} if procs is None else procs
    for name, script in scripts.items():
        folder = os.path.join(root, name)
        prepare_folder(kit_writer, folder)
        procs[name] = start(halcy, folder, script, port, signals, settings)
    return procs


def finish(root, procs, pngs=False, expected=(), killed=(), ends=()):
    """Stops every program still running (stop) and checks the run: every log for reports (see
    report_failures), every standard error for a sanitizer's report (stderr_failures), and how every
    program of `procs` and every one start() began under `root` ended (status_failures; the `killed`
    were killed by the case on purpose, the `ends` ended so on purpose). Each failure is printed.
    Keeps the run's folder with HALCY_TEST_KEEP (with `pngs`, a PNG beside every page the programs
    dumped), else removes it. Returns whether the run is clean."""
    inside = os.path.join(os.path.realpath(root), "")
    procs = list(procs) + [p for p in STARTED if os.path.realpath(p.halcy_folder).startswith(inside)]
    procs = list(dict.fromkeys(procs))
    stop(*procs)
    failures = report_failures(root, expected) + stderr_failures(root) + status_failures(root, procs, killed, ends)
    for line in failures:
        print("FAIL: " + line)
    if os.environ.get("HALCY_TEST_KEEP"):
        if pngs:
            for folder, _, files in os.walk(root):
                for f in sorted(files):
                    if f.endswith(".pcx"):
                        try:
                            pcx_pages.write_png(os.path.join(folder, f[:-4] + ".png"),
                                                *pcx_pages.read_pcx(os.path.join(folder, f)))
                        except (OSError, ValueError):
                            pass
        print("kept:", root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return not failures


if __name__ == "__main__":
    # scripted_programs.py ROOT: the check of a run's end for a driver in another language: prints
    # each report that a log under ROOT holds and each sanitizer's report of a standard error there,
    # and fails when there is one.
    import sys
    reported = report_failures(sys.argv[1]) + stderr_failures(sys.argv[1])
    for line in reported:
        print("FAIL: " + line)
    sys.exit(1 if reported else 0)
