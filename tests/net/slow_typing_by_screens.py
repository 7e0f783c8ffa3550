#!/usr/bin/env python3
"""Players who take their time over a text field in a network game, by clicks and keys alone.

slow_typing_by_screens.py HALCY MKDATA chat|race_name|lost|kept|late

Two real headless programs set up a network battle on the set-up screens (play_by_screens.py) and
play it with HALCY_NET_TRACE, which writes the whole world's checksum at every end of turn.
- chat: in the host's first turn the other program opens the chat screen (F5), clicks the input
  line, types half a line and stops: its script holds until the driver's signal, given 25 s of real
  time later. Meanwhile the host moves a unit (replayed under the open field), then opens its own
  chat screen and leaves its line half typed for 25 s too. Each then finishes its line with Enter
  and leaves the chat screen (the host once the other has left its own and looked at its map);
  two turns each follow.
- race_name: the host creates the game and types half its race's name; while its field stands for
  25 s of real time the other program finds the game, joins it and claims the second race. The
  host then finishes its name, sees the other player and starts; one turn each follows.
- lost: both take their race on a war's set-up screen; the other program's player begins to type a
  new name into its row, and the host's program is killed meanwhile. The other program's set-up
  screen must say that the network game was lost, and claim nothing from then on: neither the name
  finished with Enter nor one typed into a free row.
- kept: a war of three races; in the host's first turn the third player opens the chat screen and
  types half a line; the host ends its turn while the line stands (the second player's turn comes
  and the chat screen stays up); then the line is finished and sent, and must reach the host whole.
  The second player too types half a line in the host's turn, on its own chat screen, which its own
  turn then takes away; in that turn its player opens the chat screen again, finds the line there,
  clicks it, finishes it and sends it: it must reach the host whole too.
- late: a war's set-up: the host and BETA take their races; ALPHA's player is typing its race's name
  when the host starts. ALPHA's program must say that the game began before its race was claimed
  and that it watches; its player closes the notice and presses F5, and is told that a watching
  machine cannot chat (no chat screen opens).

Checked: each program's script reached its end (the held field was finished and sent, the join
made while the host typed); with a game, every end of turn agrees on both programs and each received
the other's chat line; in the case chat, the other program's chat page, held while the host's move
was replayed under it, is the page as it opened but for the history and the typed line, and the map
that Exit shows again is a fresh drawing of the world; no log says that a machine was silent, left,
or that the game was lost (except in the case lost, where the set-up screen says it); no log holds
a report.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv[3:] = sys.argv[3:4] or ["chat"]
CASE = sys.argv[3]
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import play_by_screens as pbs  # noqa: E402  (reads HALCY and MKDATA from sys.argv)
import hostile_peers as hp  # noqa: E402
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
from scripted_programs import click, to_setup, type_text  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403

HALCY, MKDATA = pbs.HALCY, pbs.MKDATA
# The OK of a notice over the page.
NOTICE_OK = (320, 280)
# How long a field stays open, in real seconds: past the network's silence limit (15 s) with room.
HELD_SECONDS = 25.0
# The chat screen's history panel and input line (left, top, right, bottom), where a held page may
# differ from the page as it opened.
CHAT_HISTORY_AREA, CHAT_INPUT_AREA = (104, 52, 436, 394), (100, 395, 434, 432)
# What no log may say: a machine was taken for silent or lost.
CUT_OFF = ("silent too long", "A player has left the game", "The network game was lost", "session was lost")


# Marks in a script after the dump of the chat page as it opened and of the same page while its
# field was held (see chat_held).
OPENED_MARK, HELD_MARK = "wait 303\n", "wait 304\n"


def chat_held(name, first, rest, fresh=False, after=None):
    """The chat screen opened from the map, `first` typed into its input line, the field held until
    the driver's signal `name`_go (25 s after `name`_typing) and the signal `after` when given, then
    `rest` and Enter; Exit. With `fresh`, the chat page is dumped as it opened and again once the
    field was held (the other machine's move was replayed under it meanwhile), and the map page that
    Exit shows is dumped with a fresh drawing of it (pbs.FRESH)."""
    opened, held, look = (pbs.DUMP + OPENED_MARK, pbs.DUMP + HELD_MARK, pbs.FRESH) if fresh else ("", "", "")
    return ("key F5\nwait 300\n" + opened + click(CHAT_INPUT) + type_text(first, enter=False) +
            "signal %s_typing\nwaitfor %s_go\n" % (name, name) + ("waitfor %s\n" % after if after else "") + held +
            pbs.DUMP + type_text(rest) + "wait 200\n" +
            pbs.DUMP + click(CHAT_EXIT) + "wait 300\n" + look + "signal %s_chatted\n" % name)


def chat_page_faults(folder, script):
    """Where the held chat page differs from the page as it opened, outside the history panel (where
    received lines come) and the input line (where the text was typed), as lines."""
    index = lambda mark: script[:script.index(mark)].count("key F8") - 1
    try:
        opened, held = (pcx_pages.read_pcx(os.path.join(folder, "dump%d.pcx" % index(m)))
                        for m in (OPENED_MARK, HELD_MARK))
    except (OSError, ValueError) as e:
        return ["no chat page: %s" % e]
    width, height, a, _ = opened
    b = held[2]
    if held[:2] != opened[:2]:
        return ["the held chat page has another size"]
    inside = lambda x, y, r: r[0] <= x <= r[2] and r[1] <= y <= r[3]
    differ = [(i % width, i // width) for i in range(width * height) if a[i] != b[i]]
    differ = [(x, y) for x, y in differ if not inside(x, y, CHAT_HISTORY_AREA) and not inside(x, y, CHAT_INPUT_AREA)]
    if not differ:
        return []
    xs, ys = [x for x, _ in differ], [y for _, y in differ]
    return ["the held chat page differs from the page as it opened in %d pixels within x %d..%d, y %d..%d" %
            (len(differ), min(xs), max(xs), min(ys), max(ys))]


def chat_scripts():
    turns = 2
    host, alpha, _ = pbs.set_up(False)
    # Host, turn 1: once the other program's field stands, a move (replayed under that field), then
    # its own field held; the turn ends once the other program has sent its line.
    # The host's line is sent once the other program has looked at its map after its own line: the
    # line would show on that map's message line, and a busy machine could take it between the page
    # and its fresh drawing.
    host_moves = ("waitfor alpha_typing\n" + pbs.HOST_MOVES[1] +
                  chat_held("host", "HOST", " LINE", after="alpha_chatted"))
    host += pbs.own_turn("host", ["alpha"], 1, host_moves, "alpha") + pbs.waiting("host", "ALPHA", 1, None)
    alpha += pbs.waiting("alpha", "HOST", 1, None) + chat_held("alpha", "ALPHA", " LINE", fresh=True)
    alpha += "waitfor host_chatted\n" + pbs.own_turn("alpha", ["host"], 1, pbs.ALPHA_MOVES[1])
    for turn in range(2, turns + 1):
        host += pbs.own_turn("host", ["alpha"], turn, "") + pbs.waiting("host", "ALPHA", turn, None)
        alpha += pbs.waiting("alpha", "HOST", turn, None) + pbs.own_turn("alpha", ["host"], turn, "")
    host += "until Space Turn %d\nsignal host_done\nwaitfor finished\n" % (turns + 1)
    alpha += "until , HOST\nsignal alpha_done\nwaitfor finished\n"
    return {"host": host, "alpha": alpha}, turns


def kept_scripts():
    """A war of three races: in the host's first turn the third program (BETA) opens the chat screen
    and types half a line; the host ends its turn while the line stands (the second player's turn
    comes, and BETA's chat screen stays up); then BETA finishes the line with Enter and leaves the
    chat screen. ALPHA types half a line in the host's turn too; its own turn takes its chat screen
    away; in that turn it opens the chat screen again, clicks the line, finishes it and sends it."""
    import war_by_screens as wbs  # the war's set-up on the screens
    s = wbs.set_up()
    s["host"] += pbs.own_turn("host", ["alpha", "beta"], 1, "waitfor beta_typing\nwaitfor alpha_drafted\n") + \
        pbs.waiting("host", "ALPHA", 1, None) + "signal host_done\nwaitfor finished\n"
    own_line = ("key F5\nwait 300\n" + pbs.DUMP + click(CHAT_INPUT) + type_text(" LINE") + "wait 200\n" +
                click(CHAT_EXIT) + "wait 300\n")
    s["alpha"] += (pbs.waiting("alpha", "HOST", 1, None) + "key F5\nwait 300\n" + click(CHAT_INPUT) +
                   type_text("OWN", enter=False) + "signal alpha_drafted\n" +
                   pbs.own_turn("alpha", ["host", "beta"], 1, own_line) + "signal alpha_done\nwaitfor finished\n")
    s["beta"] += (pbs.waiting("beta", "HOST", 1, None) + "key F5\nwait 300\n" + click(CHAT_INPUT) +
                  type_text("KEPT", enter=False) + "signal beta_typing\nwaitfor host_ended_1\nwait 1500\n" +
                  pbs.DUMP + type_text(" LINE") + "wait 200\n" + pbs.DUMP + click(CHAT_EXIT) + "wait 300\n" +
                  pbs.waiting("beta", "ALPHA", 1, None) + "signal beta_done\nwaitfor finished\n")
    return s, 1


def join_game(name):
    """The program finds the game GAMEP and joins it (the race-slot screen shows)."""
    return (click(SETUP_FIRST_LIST) + click(SETUP_START) + "until GAMEP\n" + click(SETUP_FIRST_LIST) +
            click(SETUP_START) + "until Select race\nsignal %s_joined\n" % name)


def join_and_claim(name="ALPHA", row=1):
    """The other program joins the game GAMEP and claims the race of `row` (the second) as `name`."""
    return (join_game(name.lower()) + click(row_name(row)) + type_text(name) + "move %d %d\nwait 100\n" % BACKGROUND +
            "until Waiting for the host to start\nsignal %s_seated\n" % name.lower())


def create_game(war=False):
    return (to_setup(war=war) + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) +
            type_text("GAMEP") + click(SETUP_START) + "until Select race\nsignal hosted\n")


def race_name_scripts():
    host = (create_game() + click(row_name(0)) + type_text("HO", enter=False) + "signal host_typing\n" +
            "waitfor host_go\n" + pbs.DUMP + type_text("ST") + "move %d %d\nwait 100\n" % BACKGROUND +
            "until ALPHA\nuntil 2 in session\n" + click(SLOT_START))
    alpha = to_setup() + "waitfor host_typing\n" + join_and_claim()
    host += pbs.own_turn("host", ["alpha"], 1, "") + pbs.waiting("host", "ALPHA", 1, None)
    alpha += pbs.waiting("alpha", "HOST", 1, None) + pbs.own_turn("alpha", ["host"], 1, "")
    host += "until Space Turn 2\nsignal host_done\nwaitfor finished\n"
    alpha += "until , HOST\nsignal alpha_done\nwaitfor finished\n"
    return {"host": host, "alpha": alpha}, 1


def lost_scripts():
    host = (create_game(war=True) + click(row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % BACKGROUND +
            "until ALPHA\nsignal host_done\nwaitfor finished\n")
    # Half a new name is typed into its own row when the host goes; after the loss the name is
    # finished with Enter, and a name typed into a free row.
    alpha = (to_setup(war=True) + "waitfor hosted\n" + join_and_claim() + click(row_name(1)) +
             type_text("RE", enter=False) + "signal alpha_renaming\nwaitfor host_killed\n" +
             "until The network game was lost\n" + type_text("NAMED") + click(NOTICE_OK) + click(row_name(2)) +
             type_text("FREE") +
             "move %d %d\nwait 100\n" % BACKGROUND + pbs.DUMP + "until The network game was lost\n" +
             "signal alpha_done\nwaitfor finished\n")
    return {"host": host, "alpha": alpha}, 0


def late_scripts():
    host = (create_game(war=True) + click(row_name(0)) + type_text("HOST") + "move %d %d\nwait 100\n" % BACKGROUND +
            "until BETA\nuntil 3 in session\nwaitfor alpha_claiming\n" + click(SLOT_START) +
            "until Space Turn 1\nsignal host_done\nwaitfor finished\n")
    beta = (to_setup(war=True) + "waitfor hosted\n" + join_and_claim("BETA", 2) +
            "until , HOST\nsignal beta_done\nwaitfor finished\n")
    # The name half typed when the host starts.
    alpha = (to_setup(war=True) + "waitfor beta_seated\n" + join_game("alpha") + click(row_name(1)) +
             type_text("AL", enter=False) + "signal alpha_claiming\nuntil began the game before your race\n" +
             pbs.DUMP + click(NOTICE_OK) + "key F5\nwait 300\nuntil it cannot chat\n" + pbs.DUMP +
             "signal alpha_done\nwaitfor finished\n")
    return {"host": host, "alpha": alpha, "beta": beta}, 0


def main():
    scripts, turns = {"chat": chat_scripts, "race_name": race_name_scripts, "lost": lost_scripts,
                      "kept": kept_scripts, "late": late_scripts}[CASE]()
    root, signals = sp.new_run("halcy_slow_typing_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)
    seen = lambda s: os.path.exists(os.path.join(signals, s))
    try:
        sp.start_all(HALCY, MKDATA, root, scripts, port, signals, {"HALCY_NET_TRACE": "1"}, procs=procs)
        end = sp.test_end()
        held = {}

        def serve():
            # A held field's signal comes HELD_SECONDS of real time after it was held.
            for name in ("host", "alpha"):
                if seen("%s_typing" % name):
                    since = held.setdefault(name, time.monotonic())
                    if time.monotonic() - since >= HELD_SECONDS and not seen("%s_go" % name):
                        open(os.path.join(signals, "%s_go" % name), "w").close()
            if CASE == "lost" and seen("alpha_renaming") and seen("host_done") and procs["host"].poll() is None:
                procs["host"].kill()
                procs["host"].wait()
                open(os.path.join(signals, "host_killed"), "w").close()

        names = ["alpha"] if CASE == "lost" else list(procs)
        done = lambda: all(seen(n + "_done") for n in names)
        sp.wait_for(done, end - time.monotonic(), [procs[n] for n in names], serve)
        if not done():
            missing = [n for n in names if not seen(n + "_done")]
            print("FAIL: the scripts did not reach their end in time (%s not done; signals: %s)" %
                  (", ".join(missing), " ".join(sorted(os.listdir(signals)))))
            ok = False
        if CASE == "race_name" and not (seen("alpha_joined") and "host" in held and
                                        os.path.getmtime(os.path.join(signals, "alpha_joined")) <
                                        os.path.getmtime(os.path.join(signals, "host_go"))):
            print("FAIL: the other program did not join while the host's field stood")
            ok = False
        for name, since in held.items():
            print("%s held its field for %.1f s" % (name, os.path.getmtime(os.path.join(signals, "%s_go" % name)) -
                                                    os.path.getmtime(os.path.join(signals, "%s_typing" % name)))
                  if seen("%s_go" % name) else "%s's field was never released" % name)
        if turns:
            sp.traces_hold(read, procs, 2 * turns, end - time.monotonic(), procs.values())
        # The logs as the play ended: once told to finish, the programs end in any order, and one
        # may log that another left.
        played = {n: read(n, "log/halcy.out") for n in procs}
        open(os.path.join(signals, "finished"), "w").close()

        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        if turns:
            for n in procs:
                if len(traces[n]) < 2 * turns:
                    print("FAIL: %s wrote %d ends of turn, not %d" % (n, len(traces[n]), 2 * turns))
                    ok = False
            shortest = min(len(t) for t in traces.values())
            if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
                print("FAIL: the machines' ends of turn differ")
                ok = False
        if CASE == "chat":
            # The chat page stayed as its own drawing while the host's move was replayed under it,
            # and the map that Exit showed again is drawn from the world as it is now.
            faults = chat_page_faults(os.path.join(root, "alpha"), read("alpha", "script.txt"))
            for fault in faults + pbs.stale_waiting_pages(os.path.join(root, "alpha"), read("alpha", "script.txt")):
                print("FAIL: alpha: " + fault)
                ok = False
            for n, other in (("host", "ALPHA LINE"), ("alpha", "HOST LINE")):
                if "MPP chat: <<< " not in read(n, "log/halcy.out") or other not in read(n, "log/halcy.out"):
                    print("FAIL: %s did not receive the line %r" % (n, other))
                    ok = False
        for line, who in (("KEPT LINE", "third"), ("OWN LINE", "second")):
            if CASE == "kept" and not re.search(r"MPP chat: <<< .*: %s$" % line, read("host", "log/halcy.out"), re.M):
                print("FAIL: the host did not receive the %s player's whole line %r" % (who, line))
                ok = False
        for n in procs:
            log = played[n]
            for note in CUT_OFF:
                if note in log and not (CASE == "lost" and n == "alpha" and "lost" in note):
                    print("FAIL: %s logged %r" % (n, note))
                    ok = False
        if CASE == "lost" and "MPP: the session was lost before the game began" not in read("alpha", "log/halcy.out"):
            print("FAIL: the other program's log does not say that it lost the session before the start")
            ok = False
        # Nothing was sent into the lost session: no claim of the name finished or typed afterwards.
        if CASE == "lost" and "DPERR" in read("alpha", "log/halcy.out"):
            print("FAIL: the other program sent into the lost session")
            ok = False
        for failure in sp.log_failures(read, procs):
            print("FAIL: " + failure)
            ok = False
        sp.show_outcome(ok, procs, traces, read, min(len(t) for t in traces.values()))
    finally:
        # The lost case kills the host on purpose.
        ok = sp.finish(root, procs.values(), killed=[procs["host"]] if CASE == "lost" else []) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
