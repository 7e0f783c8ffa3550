#!/usr/bin/env python3
"""two_games.py HALCY KIT_WRITER: two programs, headless, each in a game folder of its own with the
data kit, host and join a battle over loopback and play it for a few turns; each writes a line with
the world's checksum at every end of turn. The two traces must agree, no desynchronisation may be
logged, and the end of the run (scripted_programs.finish) must find both ended by themselves with
status 0, no report in a log and no sanitizer's report on a standard error. Every wait is bounded
and the driver ends only the programs it started."""
import os
import sys

sys.dont_write_bytecode = True  # the shared modules leave no cache in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, KIT_WRITER = sys.argv[1], sys.argv[2]
sys.argv[3:] = ["two_games"]  # the hostile drivers' module reads a case from the arguments
import hostile_peers  # noqa: E402  (the block of ports that is this script's alone)
import scripted_programs as sp  # noqa: E402


def main():
    root, signals = sp.new_run("halcy_two_games_")
    port = hostile_peers.port_block()
    session = {"HALCY_NET_SESSION": "duel%d" % os.getpid(), "HALCY_NET_TURNS": "3"}
    procs = {}
    ok = True
    try:
        for name, role, slot in (("host", "host", 0), ("join", "join", 1)):
            folder = os.path.join(root, name)
            sp.prepare_folder(KIT_WRITER, folder)
            procs[name] = sp.start(HALCY, folder, "", port, signals,
                                   dict(session, HALCY_NET_ROLE=role, HALCY_NET_SLOT=str(slot)))
        # Both end by themselves once they have played their turns.
        if not sp.wait_for(lambda: all(p.poll() is not None for p in procs.values()), sp.time_left()):
            print("FAIL: the games did not end in time")
            ok = False
        read = sp.reader(root)
        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        n = min(len(t) for t in traces.values())
        if n < 4:
            print("FAIL: too few ends of turn: host %d, joined %d" % (len(traces["host"]), len(traces["join"])))
            ok = False
        elif traces["host"][:n] != traces["join"][:n]:
            print("FAIL: the traces differ")
            ok = False
        found = sp.log_failures(read, procs, notes=("MPP desync",))
        for line in found:
            print("FAIL: " + line)
        ok = ok and not found
        sp.show_outcome(ok, list(procs), traces, read, n)
    finally:
        ok = sp.finish(root, procs.values()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
