#!/usr/bin/env python3
"""The waits of a saved network game's reconnection are left by the player: OK and Esc on the box.

reconnect_waits_by_screens.py HALCY MKDATA host|join

A host and a joined program play a network battle by their network scripts (the host case: a war
with more machines); the host saves it on every machine (the network save, slot 3) and all are
ended. Then programs are started again, each on its own folder, and each player goes from the
title to the Battles screen's Load, picks slot 3 and loads it, by clicks:
  host  the first run is a war of three races with a watcher. The host, the player of slot 1 and the
        watcher load, each by clicks; the machine of slot 2 is not started again, so that the host's
        wait goes on with the others in it. The player first gives its own wait up by OK and loads
        again: the host freed its slot and took no side over, and lets it in again. The watcher does
        the same: the host waits for a watching machine again, and lets it in again. OK on the host's
        wait gives the reconnection up and the load screen shows; its session is closed (nothing
        answers on its port). The player's and the watcher's boxes say "The host gave up waiting"
        (the player's OK, the watcher's Esc shows the load screen), with no side taken over. All
        load slot 3 again and Esc on the host's wait does the same. A third time the host's program
        ends while the others wait: their boxes say "The host's machine left"; Shift+F12 on the
        player's box and on the watcher's load screen (after its OK) ends each program, as on any
        screen of the front end.
  join  the joined machine looks for the host's session, which nobody opens ("No session yet"): OK
        gives the search up and the load screen shows; loaded again, Esc does the same. Then the
        program is started again with its search limited to a few seconds (a test switch in place
        of two minutes): at the limit its box says that the session was not found, and the box's OK
        shows the load screen; loaded again, Esc on that box does the same.
Each give-up is checked in the log, each page kept (HALCY_TEST_KEEP keeps the folder). The programs
end by their input scripts (their window closed, or the quitting key); every wait is bounded by the
test's time.
"""
import os
import re
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import hostile_peers as hp  # noqa: E402  (reads HALCY, MKDATA and the case from sys.argv)
import scripted_programs as sp  # noqa: E402
from screen_places import INTRO_BUTTON, TITLE_START  # noqa: E402

CASE = sys.argv[3]
fail = hp.fail
click = sp.click
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
SAVE_SLOT = 3
SLOT_BUTTON = (210, 126 + 25 * SAVE_SLOT)
LOAD_OK = (291, 381)
BATTLES_LOAD = (125, 360)
BOX_OK = (320, 280)
GIVEN_UP = "MPP reconnect: given up by the player"
NOT_FOUND = "was not found in"
# The joined machine's search in the limited run, in seconds.
LIMIT_SECONDS = 4


def load_first():
    """From the title to the Battles screen's Load, slot 3 and Load: the reconnection begins."""
    return ("wait 1500\n" + click(INTRO_BUTTON) + "wait 500\n" + click(TITLE_START) + "wait 500\n" +
            click(BATTLES_LOAD) + "until Load Game\nwait 200\n" + click(SLOT_BUTTON) + "wait 200\n" + click(LOAD_OK))


def load_again():
    """Back on the load screen: slot 3 and Load again."""
    return "until Load Game\nwait 300\n" + DUMP + click(SLOT_BUTTON) + "wait 200\n" + click(LOAD_OK)


def leave(wait_text, how, signal):
    """The box that shows `wait_text` is left by `how` (OK or Esc); the load screen must come. The
    script then holds until the driver has read the log (and looked at the port)."""
    press = click(BOX_OK) if how == "ok" else "key ESC\nwait 150\n"
    return ("until %s\nwait 300\n" % wait_text + DUMP + press + "until Load Game\nsignal %s\nwaitfor %s_seen\n" %
            (signal, signal))


def world_at_save(game):
    found = re.findall(r"the network save into \S+ done, world (-?\d+)|saved the game in slot \d+ \(done\), world (-?\d+)",
                       game.text("halcy.out"))
    return found[-1] if found else None


def listening(port):
    """Whether anything accepts a connection on the port now."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1.0):
            return True
    except OSError:
        return False


def saved_game(root, port, session, war=False):
    """The first run: the host and the joined program play, the host saves on every machine, and all
    are killed. With `war`, a war of three races: a third program plays race slot 2 and a fourth
    watches. Whether the save was made on every machine."""
    first = {"HALCY_NET_TURNS": "99"}
    war_settings = {"HALCY_NET_WAR": "1", "HALCY_NET_RACES": "3", "HALCY_NET_MACHINES": "4"} if war else {}
    host = hp.setup(root, port, session, dict(first, HALCY_NET_SAVE_TURN="3", **war_settings))
    games = [host, hp.Game(root, "join", port, session, "join", 1, first)]
    if war:
        games += [hp.Game(root, "second", port, session, "join", 2, first),
                  hp.Game(root, "watch", port, session, "join", -1, first)]
    saved = sp.wait_for(lambda: all(world_at_save(g) is not None for g in games), sp.time_left())
    for g in games:
        g.kill()
    if not saved:
        fail("the network save was not made on every machine")
    return saved


class Program:
    """One program started again on its folder with an input script; its signals in a folder of the
    run's own."""

    def __init__(self, root, name, port, script, settings=None, label="again"):
        self.folder = os.path.join(root, name)
        self.signals = os.path.join(root, "signals_" + label)
        os.makedirs(self.signals, exist_ok=True)
        self.proc = sp.start(hp.HALCY, self.folder, script, port, self.signals, settings, "script_%s.txt" % label)

    def seen(self, signal):
        return os.path.exists(os.path.join(self.signals, signal))

    def wait(self, signal):
        """Until the script gave `signal` (or the program ended, or the test's time is out)."""
        return sp.wait_for(lambda: self.seen(signal), sp.time_left(), [self.proc])

    def left(self, signal, line, count, what, closed_port=None):
        """Until the script gave `signal` and the log holds `line` `count` times, the wait's end as
        the program logs it once the session is closed; then the script goes on. With `closed_port`,
        nothing may answer on that port before the script goes on (it then loads and listens again).
        Whether both came."""
        if not self.wait(signal):
            fail("%s did not bring the load screen back" % what)
            print("\n".join(self.log().splitlines()[-12:]))
            return False
        if not sp.wait_for(lambda: self.log().count(line) >= count, sp.time_left(), [self.proc]):
            fail("%s: the log does not say %r" % (what, line))
            return False
        if closed_port is not None and listening(closed_port):
            fail("%s: the host's session still listens" % what)
        open(os.path.join(self.signals, signal + "_seen"), "w").close()
        return True

    def log(self):
        return sp.read(self.folder, "log/halcy.out")

    def ended(self):
        return sp.wait_for(lambda: self.proc.poll() is not None, sp.time_left())


QUIT_KEY = "down SHIFT\nkey F12\nup SHIFT\n"
HOST_GAVE_UP = "The host gave up waiting"
HOST_LEFT = "The host's machine left"
# What a waiting machine must never do when the host's session ends: play the loaded game alone.
PLAYED_ALONE = ("the computer plays", "lost before it began")


def case_host(root, port):
    """The host gives the reload up by OK, by Esc, and by its program's end, while the player and the
    watcher wait in it."""
    def held(k):
        """The host holds its wait until the driver saw both other machines in it (round `k`)."""
        return "until Waiting for\nwaitfor in_wait%d\n" % k
    host = Program(root, "host", port, load_first() + held(1) + leave("Waiting for", "ok", "left_by_ok") +
                   load_again() + held(2) + leave("Waiting for", "esc", "left_by_esc") + load_again() + held(3) +
                   "close\n", label="host")
    boxes = {"join": ("ok", "esc", "until %s\nwait 300\n%s" % (HOST_LEFT, DUMP) + QUIT_KEY),
             "watch": ("esc", "ok", "until %s\nwait 300\n%s%suntil Load Game\nwait 300\n" % (HOST_LEFT, DUMP,
                                                                                                 click(BOX_OK)) +
                       QUIT_KEY)}
    # The player first gives its own wait up once the host took its claim, and loads again: it is let
    # in again, its side taken over by nobody. The watcher gives its own wait up once the host counted
    # it, and loads again once the host waits for a watching machine again.
    own_give_up = {"join": "until Waiting for\nwaitfor claimed\nwait 300\n" + DUMP + click(BOX_OK) + load_again(),
                   "watch": "until Waiting for\nwaitfor counted\nwait 300\n" + DUMP + click(BOX_OK) +
                            "until Load Game\nsignal watch_left\nwaitfor recounted\n" + load_again()}
    others = {name: Program(root, name, port, load_first() + own_give_up[name] +
                            leave(HOST_GAVE_UP, first, "gave_up1") + load_again() +
                            leave(HOST_GAVE_UP, second, "gave_up2") + load_again() + last + "wait 5000\n",
                            label=name) for name, (first, second, last) in boxes.items()}

    def claims():
        return len(re.findall(r"assign_race_to_player\(\d+, 1, ", host.log()))

    def watches():
        return host.log().count("watches the game")
    if not sp.wait_for(lambda: claims() >= 1 and watches() >= 1, sp.time_left(), [host.proc]):
        fail("the host did not take the player's claim and the watcher")
        return
    open(os.path.join(others["join"].signals, "claimed"), "w").close()
    open(os.path.join(others["watch"].signals, "counted"), "w").close()
    # The watcher's place is free again: the host waits for a watching machine again.
    if not others["watch"].wait("watch_left"):
        fail("the watcher did not give its wait up")
        return
    if not sp.wait_for(lambda: host.log().count("waiting for 1 watching machine") >= 2, 60.0 * hp.TIME_SCALE,
                       [host.proc]):
        fail("the host did not wait again for the watcher that gave its wait up")
        return
    open(os.path.join(others["watch"].signals, "recounted"), "w").close()
    for k, (signal, how) in enumerate((("left_by_ok", "OK"), ("left_by_esc", "Esc"), (None, "its program's end"))):
        # Both others are in the host's wait: the player's claim taken and the watcher counted (in
        # the first round each for the second time).
        def in_wait():
            return claims() >= k + 2 and watches() >= k + 2
        if not sp.wait_for(in_wait, sp.time_left(), [host.proc]):
            fail("the player and the watcher did not come into the host's wait (round %d)" % (k + 1))
            return
        open(os.path.join(host.signals, "in_wait%d" % (k + 1)), "w").close()
        # The session is closed: nothing answers on its port.
        if signal and not host.left(signal, GIVEN_UP, k + 1, "%s on the host's wait" % how, closed_port=port):
            return
        for name, other in others.items():
            if signal and not other.left("gave_up%d" % (k + 1), "MPP reconnect: the host gave up waiting", k + 1,
                                         "%s after %s on the host's wait" % (name, how)):
                return
    host.ended()
    for name, other in others.items():
        # The quit key on the box, or on the load screen after it, ends the program.
        if not sp.wait_for(lambda: other.proc.poll() is not None, 20.0 * hp.TIME_SCALE):
            fail("Shift+F12 did not end the %s's program after the reload was given up" % name)
        log = other.log()
        if "MPP reconnect: the host's machine left" not in log:
            fail("the %s's log does not say that the host's machine left" % name)
        for line in PLAYED_ALONE:
            if line in log:
                fail("the %s played the loaded game alone: %r" % (name, line))
    host_log = host.log()
    if "left before the reloaded game began: its slot is free" not in host_log:
        fail("the host did not log that the player's machine left its wait")
    for line in ("the computer plays the side", "differs"):
        if line in host_log or line in others["join"].log():
            fail("a machine that left the wait was taken for a departed player: %r" % line)
    if host.log().count(GIVEN_UP) != 2:
        fail("the host's log says %d times that the wait was given up, not twice" % host.log().count(GIVEN_UP))


def case_join(root, port):
    script = (load_first() + leave("No session yet", "ok", "left_by_ok") + load_again() +
              leave("No session yet", "esc", "left_by_esc") + "close\n")
    join = Program(root, "join", port, script)
    for k, (signal, how) in enumerate((("left_by_ok", "OK"), ("left_by_esc", "Esc"))):
        if not join.left(signal, GIVEN_UP, k + 1, "%s on the joined machine's search" % how):
            return
    join.ended()
    # The search at its limit: the box says why, and its OK and Esc each show the load screen.
    script = (load_first() + leave(NOT_FOUND, "ok", "limit_ok") + load_again() + leave(NOT_FOUND, "esc", "limit_esc") +
              "close\n")
    join = Program(root, "join", port, script, {"HALCY_NET_TEST_REJOIN_LIMIT": str(LIMIT_SECONDS)}, "limit")
    for k, (signal, how) in enumerate((("limit_ok", "OK"), ("limit_esc", "Esc"))):
        if not join.left(signal, "the host's session was not found in time", k + 1,
                         "%s on the box of the search at its limit" % how):
            return
    join.ended()
    if GIVEN_UP in join.log():
        fail("the search at its limit was taken for one given up by the player")


def play(root, port):
    if saved_game(root, port, "waits%d" % os.getpid(), war=CASE == "host"):
        {"host": case_host, "join": case_join}[CASE](root, port)


def main():
    return hp.run_case("halcy-reconnect-waits-", play)


if __name__ == "__main__":
    sys.exit(main())
