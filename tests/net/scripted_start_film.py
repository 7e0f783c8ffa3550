#!/usr/bin/env python3
"""A program that the network script starts takes itself off the intro as the film's own button does.

scripted_start_film.py HALCY MKDATA

One real program, headless, hosts a scripted network battle (HALCY_NET_ROLE=host) and waits for a
machine that never comes. Its input script dumps the page twice, a second of its time apart, once
the script has begun its work. The intro film must be closed: its frames would go on being drawn
over whatever the game shows next (the load, the map, the boxes), so the two pages must be the same.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, MKDATA = sys.argv[1], sys.argv[2]
sys.argv[3:] = ["film"]  # the case hostile_peers reads (its port block)
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import hostile_peers as hp  # noqa: E402  (the port blocks)
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402

DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
# The script's first steps wait until the network script has opened the session and waits for the
# others; the pages follow.
SCRIPT = "wait 500\n" + DUMP + "wait 1000\n" + DUMP + "signal dumped\n"


def main():
    root, signals = sp.new_run("halcy_scripted_start_film_")
    port = hp.port_block()
    ok = True
    try:
        folder = os.path.join(root, "host")
        sp.prepare_folder(MKDATA, folder)
        proc = sp.start(HALCY, folder, SCRIPT, port, signals,
                        {"HALCY_NET_ROLE": "host", "HALCY_NET_SESSION": "film", "HALCY_NET_SLOT": "0"})
        dumped = sp.wait_for(lambda: os.path.exists(os.path.join(signals, "dumped")), sp.time_left(), [proc])
        if not dumped:
            print("FAIL: the program's script did not reach its end")
            ok = False
        elif "net script" not in sp.read(folder, "log/halcy.out"):
            print("FAIL: the network script did not begin")
            ok = False
        else:
            pages = [pcx_pages.read_pcx(os.path.join(folder, "dump%d.pcx" % i)) for i in (0, 1)]
            differ = sum(1 for a, b in zip(pages[0][2], pages[1][2]) if a != b)
            if pages[0][:2] != pages[1][:2] or differ:
                print("FAIL: the page moved between the dumps (%d pixels): the intro film still plays" % differ)
                ok = False
    finally:
        ok = sp.finish(root, []) and ok
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
