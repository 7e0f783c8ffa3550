"""Real game programs run headless by input scripts, each in a game folder of its own, for the
network scripts: the folder's data kit and fast mode, the program's start with its script, and the
end of a run (every program still running ended, the folder kept with HALCY_TEST_KEEP)."""
import os
import re
import shutil
import subprocess
import tempfile

import pcx_pages

# Settings of the network layer that a program started by a test takes only when the test gives
# them: one left in the caller's environment would change how the program joins.
NET_SETTINGS = ("HALCY_NET_ROLE", "HALCY_NET_BIND", "HALCY_NET_HOSTS", "HALCY_NET_SLOT", "HALCY_NET_TURNS",
                "HALCY_NET_TRACE", "HALCY_NET_LOAD", "HALCY_NET_SAVE_TURN")


def new_run(prefix):
    """A new folder for a run and the folder of its signals within; returns both."""
    root = tempfile.mkdtemp(prefix=prefix)
    signals = os.path.join(root, "signals")
    os.makedirs(signals)
    return root, signals


def reader(root):
    """read(name, file): the text of a file of a program's folder ("" where there is none yet)."""
    def read(name, file):
        try:
            with open(os.path.join(root, name, file), errors="replace") as f:
                return f.read()
        except OSError:
            return ""
    return read


def show_failure(names, traces, read):
    """What a failed run shows of each program: its ends of turn, standard error and log's tail."""
    for n in names:
        print("---", n, "trace:\n" + "\n".join(traces[n]))
        print("---", n, "stderr:\n" + read(n, "stderr.txt")[-2000:])
        print("---", n, "log tail:\n" + read(n, "log/halcy.out")[-3000:])


def log_failures(read, names, notes=("message dropped", "MPP desync", "End Turn refused", "differs")):
    """What the programs' logs say went wrong: each of the `notes` a log holds, and the faults each
    program reported."""
    found = []
    for n in names:
        log = read(n, "log/halcy.out")
        found += ["%s logged %r" % (n, note) for note in notes if note in log]
        reported = faults(log)
        if reported:
            found.append("%s reported %s" % (n, ", ".join(reported)))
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


def start(halcy, folder, script, port, signals, settings=None, script_name="script.txt"):
    """Starts the program headless in its folder with its input script (written as `script_name`);
    `settings` are further environment settings (HALCY_NET_TRACE, HALCY_NET_TURNS, ...). A program
    started again in the same folder adds its standard error to the last one's."""
    with open(os.path.join(folder, script_name), "w") as f:
        f.write(script)
    env = dict(os.environ)
    for key in NET_SETTINGS:
        env.pop(key, None)
    env.update({"HALCY_HEADLESS": "1", "HALCY_HOME": folder, "HALCY_NET_PORT": str(port),
                "HALCY_SCRIPT": os.path.join(folder, script_name), "HALCY_SIGNALS": signals})
    env.update(settings or {})
    return subprocess.Popen([halcy], env=env, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(folder, "stderr.txt"), "a"))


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


def finish(root, procs, pngs=False):
    """Ends every program still running; keeps the run's folder with HALCY_TEST_KEEP (with `pngs`,
    a PNG beside every page the programs dumped), else removes it."""
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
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
