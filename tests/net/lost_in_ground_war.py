#!/usr/bin/env python3
"""A network battle lost in the middle of a ground war, on a watcher whose configuration does not
show computer ground wars (SHOWAIGROUND 0).

lost_in_ground_war.py HALCY MKDATA

The invasion of land_by_screens.py is played by three real headless programs (the host, ALPHA and
a watcher) by clicks and keys: the host's transport flies to ALPHA's second planet, lands, and the
invasion begins; the watcher follows the host's ground turn on the planet, as a machine that plays
no side follows every side. In that ground turn the host's program crashes (it is killed). ALPHA and
the watcher are told that the network game was lost and go on alone, the computer taking the other
sides over. On the watcher nobody of its own takes part in that ground war any more: it is a
computer-only ground war, which must be played out of sight, the space map shown while the planet
stays the map played. The watcher plays at a person's pace (no fast mode), and dumps its page with
the view report a few times while the computers play on.

Checked: the watcher was told the game was lost; on each of its pages after that, the map shown is
the space map whenever a planet is the map played; before the crash it did show the planet (so the
check sees a change, not a watcher that never looked); no program reported a fault.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv[3:] = ["three", "invade"]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import land_by_screens as lbs  # noqa: E402  (reads HALCY, MKDATA, three and invade from sys.argv)
import play_by_screens as pbs  # noqa: E402
import hostile_peers as hp  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
DUMP = pbs.DUMP
LOST = "network game was lost"
# The host's ground turn of the invasion: every other program has compared its page there.
GROUND = "ground_%d" % lbs.TURNS
# How many pages the watcher dumps after the loss, and the pause between two (the program's time).
PAGES_AFTER = 6


def cut_after(script, line):
    at = script.find(line)
    if at < 0:
        raise SystemExit("FAIL: the invasion's scripts have no line %r" % line)
    return script[:at + len(line)]


def scripts():
    played = lbs.scripts()
    host = cut_after(played["host"], "".join("waitfor %s_saw_%s\n" % (o, GROUND) for o in ("alpha", "watch")))
    host += "signal host_crash\nwaitfor finished\n"
    alpha = cut_after(played["alpha"], "signal alpha_saw_%s\n" % GROUND)
    alpha += "waitfor host_gone\nuntil %s\nsignal alpha_done\nwaitfor finished\n" % LOST
    watch = cut_after(played["watch"], "signal watch_saw_%s\n" % GROUND)
    watch += DUMP + "signal watch_before\nwaitfor host_gone\nuntil %s\n" % LOST
    watch += (DUMP + "wait 400\n") * PAGES_AFTER + "signal watch_done\nwaitfor finished\n"
    return {"host": host, "alpha": alpha, "watch": watch}


def reports(folder):
    """The view reports of a program's folder in the order its pages were dumped."""
    names = [f for f in os.listdir(folder) if f.startswith("dump") and f.endswith(".view")]
    return [os.path.join(folder, f) for f in sorted(names, key=lambda f: int(f[4:-5]))]


def main():
    root, signals = sp.new_run("halcy_lost_ground_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)
    started = time.monotonic()
    try:
        played = scripts()
        sp.start_all(HALCY, MKDATA, root, {n: played[n] for n in ("host", "alpha")}, port, signals, procs=procs)
        # The watcher does not show computer ground wars, and plays at a person's pace once alone.
        folder = os.path.join(root, "watch")
        sp.prepare_folder(MKDATA, folder)
        cfg = os.path.join(folder, "log", "halcy.cfg")
        with open(cfg) as f:
            kept = [line for line in f if line.split()[:1] not in (["SUPERFAST"], ["SHOWAIGROUND"])]
        with open(cfg, "w") as f:
            f.writelines(kept + ["SHOWAIGROUND 0\n"])
        procs["watch"] = sp.start(HALCY, folder, played["watch"], port, signals)

        asked = {}
        seen = lambda n: os.path.exists(os.path.join(signals, n))
        if not sp.wait_for(lambda: seen("host_crash"), sp.time_left(), procs.values(),
                           lambda: pbs.serve_settles(signals, asked)):
            print("FAIL: the host did not reach its ground turn of the invasion (signals: %s)" %
                  " ".join(sorted(os.listdir(signals))))
            ok = False
        procs["host"].kill()
        procs["host"].wait()
        open(os.path.join(signals, "host_gone"), "w").close()
        others = [procs["alpha"], procs["watch"]]
        if ok and not sp.wait_for(lambda: seen("alpha_done") and seen("watch_done"), sp.time_left(), others,
                                  lambda: pbs.serve_settles(signals, asked)):
            print("FAIL: ALPHA and the watcher were not both told the game was lost (signals: %s)" %
                  " ".join(sorted(os.listdir(signals))))
            ok = False
        open(os.path.join(signals, "finished"), "w").close()

        if ok:
            views = reports(folder)
            script = read("watch", "script.txt")
            before = script[:script.find("signal watch_before\n")].count("key F8") - 1
            after = [p for p in views if int(os.path.basename(p)[4:-5]) > before]
            r = waiting_views.read_report(os.path.join(folder, "dump%d.view" % before))
            if r.get("played", -1) < 0 or r.get("shown") != r.get("played"):
                print("FAIL: before the crash the watcher did not show the host's ground turn on the planet "
                      "(played %s, shown %s)" % (r.get("played"), r.get("shown")))
                ok = False
            if len(after) != PAGES_AFTER:
                print("FAIL: the watcher dumped %d pages after the loss, not %d" % (len(after), PAGES_AFTER))
                ok = False
            for p in after:
                r = waiting_views.read_report(p)
                if r.get("network"):
                    print("FAIL: %s: the watcher is still in the network game" % os.path.basename(p))
                    ok = False
                if r.get("played", -1) >= 0 and r.get("shown") != -1:
                    print("FAIL: %s: the computers' ground war on planet %d is shown (view %d) though SHOWAIGROUND "
                          "is off" % (os.path.basename(p), r["played"], r["shown"]))
                    ok = False
        for failure in sp.log_failures(read, procs, ("message dropped", "MPP desync", "End Turn refused")):
            print("FAIL: " + failure)
            ok = False
        if not ok:
            for n in procs:
                print("---", n, "log tail:\n" + read(n, "log/halcy.out")[-2500:])
        else:
            print("ok: the watcher left alone kept the computers' ground war out of sight (%.1f s)" %
                  (time.monotonic() - started))
    finally:
        # The host is killed on purpose: its crash loses the network game.
        ok = sp.finish(root, procs.values(), killed=[procs["host"]] if "host" in procs else []) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
