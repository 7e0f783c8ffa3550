#!/usr/bin/env python3
"""The end of a network script's run (scripted_programs.finish) against stand-in programs that each
end one way: it passes a program that ended by itself with status 0, one still running that its stop
ends (SIGTERM), one the case killed on purpose and names and one whose other status the case names
(a start-up that fails on purpose); it fails a sanitizer's report on a
standard error, an exit status other than 0, a SIGKILL the case did not name, a program that does not
end at SIGTERM (killed after the bounded wait) and a report in a log that the case did not name.

run_end_checks.py            the checks
run_end_checks.py MODE       the stand-in program itself (started by start, as the game would be)
"""
import contextlib
import io
import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # the shared module leaves no cache in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def stand_in(mode):
    """A program that writes its log as the game does and ends as `mode` says; its log's first line
    comes once it is ready for its end (the deaf one deaf to SIGTERM)."""
    if mode == "deaf":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    home = os.environ["HALCY_HOME"]
    os.makedirs(os.path.join(home, "log"), exist_ok=True)
    with open(os.path.join(home, "log", "halcy.out"), "a") as log:
        log.write("Halcyra started\n")
        if mode == "report":
            log.write("EXCEPTION 3456\n")
    said = {"address": "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010",
            "leak": "==7==ERROR: LeakSanitizer: detected memory leaks",
            "undefined": "rules/combat.cpp:10:5: runtime error: signed integer overflow"}
    if mode in said:
        sys.stderr.write(said[mode] + "\n")
    if mode == "status":
        sys.exit(3)
    if mode in ("running", "deaf", "killed", "unnamed_kill"):
        time.sleep(120)


def main():
    import scripted_programs as sp
    sp.STOP_SECONDS = 1.0  # the stand-ins end at once or never
    sp.END_SECONDS = 5.0
    cases = (  # mode, whether the run passes, what finish prints when it fails
        ("clean", True, ""),
        ("running", True, ""),
        ("killed", True, ""),
        ("named_status", True, ""),
        ("address", False, "ERROR: AddressSanitizer"),
        ("leak", False, "ERROR: LeakSanitizer"),
        ("undefined", False, "runtime error:"),
        ("status", False, "ended with status 3"),
        ("unnamed_kill", False, "ended with status -9"),
        ("deaf", False, "did not end within 1 s of SIGTERM and was killed"),
        ("report", False, "reported 3456"),
    )
    failed = []
    for mode, passes, said in cases:
        root, signals = sp.new_run("halcy_run_end_")
        folder = os.path.join(root, "prog")
        os.makedirs(folder)
        proc = sp.start(os.path.abspath(__file__), folder, "", 0, signals,
                        {"HALCY_STAND_IN": "status" if mode == "named_status" else mode})
        # A stand-in that ends by itself has ended; one that runs on is ready for its end once its
        # log says it started.
        if mode in ("running", "deaf", "killed", "unnamed_kill"):
            sp.wait_for(lambda: "started" in sp.read(folder, "log/halcy.out"), sp.time_left())
        else:
            sp.wait_for(lambda: proc.poll() is not None, sp.time_left())
        if mode in ("killed", "unnamed_kill"):
            proc.kill()
            proc.wait()
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            clean = sp.finish(root, [proc], killed=[proc] if mode == "killed" else (),
                              ends=[(proc, 3)] if mode == "named_status" else ())
        printed = out.getvalue().strip()
        ok = clean == passes and (passes or said in printed)
        print("%s: %s (finish %s%s)" % ("ok" if ok else "FAIL", mode, "passed" if clean else "failed",
                                        ": " + printed.replace("\n", "; ") if printed else ""))
        if not ok:
            failed.append(mode)
    return 1 if failed else 0


if __name__ == "__main__":
    if os.environ.get("HALCY_STAND_IN"):
        stand_in(os.environ["HALCY_STAND_IN"])
    else:
        sys.exit(main())
