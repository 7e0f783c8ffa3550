#!/usr/bin/env python3
"""A machine that shows a computer's ground war at a person's pace is never dropped for it.

paced_ground_war.py HALCY MKDATA CASE STAGE

A war of three races over the network (the host's race in slot 0, the computer in slot 1 on the
host, a joined player in slot 2) is saved in space turn 4 on both machines and readied alike
(stage_ground_war): 24 of the computer's Infantry beside a city of one human's home, the planet at
war. Both programs are started again on the save; the machine of that home runs as a player's does,
in a window (SDL's dummy drivers, which draw nowhere) on the real clock with the default settings
(no SUPERFAST), so that it shows each of the computer's moves and attacks there with the waits a
person sees (about 1.6 s a unit), while the other runs headless, where waits cost no time.

Cases:
  player  the computer invades the joined player's home: the host, which shows nothing of it,
          sends the whole ground turn at once, up to a ring of messages ahead of the player's machine,
          which answers them in order at its pace. A limit counted from each message's sending
          dropped it 15 s into the war.
  host    the computer invades the host's home: the host shows the ground war at a person's pace
          while the player's machine waits on it.
  stopped as player, and the paced machine's program is stopped (SIGSTOP) for STOP_S seconds in the
          middle of the war it shows, past the 15 s after which the host drops a silent machine,
          then runs again (SIGCONT): it is told "The host dropped this machine: it answered nothing
          for 15 s." before it replays anything more of the host's war (a move replayed after the
          drop would answer into the closed link, which its log says).
  keys    as player, with the paced machine's program in a real window on an X display (run under
          xvfb-run; needs xdotool): a person presses F5 and Esc there while the computer's invasion
          is shown, the moves coming one after the other in one burst. Each acts as soon as the
          move it was pressed in has been shown, within that ground turn of the computer: Esc asks
          "Quit Game?", which No on the panel answers while the moves go on, then F5 opens the chat
          screen (the page that Shift+F8 dumps is no longer the map's).
The cases player and host are watched for WATCH_S seconds from the reconnection.

Checked there, while both play: nobody is dropped or leaves, no machine is told that the game was lost
or that it was dropped, no sender gives up a wait for its answers, and the machines' ends of turn
agree; that the pace was a person's: in case player the host got ahead of the paced machine, in
case host it ended no ground turn of the computer within the watch. No log holds a report. The
programs are then stopped (SIGTERM): the war itself is the rest of the tests'.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HALCY, MKDATA, CASE, STAGE = sys.argv[1:5]
# The shared driver reads its program, the kit writer, a case name and the stage tool from here.
sys.argv[3:] = ["paced_" + CASE, STAGE]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
import hostile_peers as hp  # noqa: E402

INVADERS = 24
COMPUTER = 1
# A program as a player runs it: a window on the real clock (SDL's dummy drivers need no display).
PACED = {"HALCY_HEADLESS": "0", "HALCY_WINDOW": "1", "HALCY_TEST": "1", "SDL_VIDEODRIVER": "dummy",
         "SDL_AUDIODRIVER": "dummy"}
# How long the paced war is watched: well past the 15 s after which the host dropped a machine that
# answered a burst in order at more than 100 ms a message.
WATCH_S = 30.0
# Case stopped: the war is shown this long before the program stops, for this long (the host drops a
# machine silent for 15 s), and the drop is told within this long of its running again.
STOP_AFTER_S = 6.0
STOP_S = 20.0
TOLD_WITHIN_S = 60.0
DROPPED_LINE = "MPP: the host dropped this machine"
# Case keys: the war is shown this long before the first key; a key acts within this long of its
# press (the longest move shown, an attack of about 3 s, with room to spare), and a dump or an
# answer of the window's probe comes within this long.
KEYS_AFTER_S = 4.0
ACTS_WITHIN_S = 8.0
ANSWER_WITHIN_S = 5.0
# The waiting panel's No (slot 1 of the command panel).
PANEL_NO = (572, 127)
BAD = {"host": ("the host drops", "left the game", "never came"),
       "slot2": ("The host dropped this machine", "network game was lost", "never came", "left the game")}


def at_persons_pace(folder):
    """The game folder's settings as a player has them: no SUPERFAST."""
    cfg = os.path.join(folder, "log", "halcy.cfg")
    with open(cfg) as f:
        lines = [l for l in f.read().splitlines() if l.strip() != "SUPERFAST 1"]
    with open(cfg, "w") as f:
        f.write("\n".join(lines) + "\n")


def told_the_drop_first(host, player):
    """Case stopped: the paced machine's program stops for STOP_S seconds a few seconds into the war
    and runs again; the host drops it, and it is told so before it replays anything more."""
    time.sleep(STOP_AFTER_S)
    if not player.alive():
        hp.fail("the player's program ended before it was stopped")
        return
    player.proc.send_signal(signal.SIGSTOP)
    try:
        time.sleep(0.5)
        before = len(player.text("halcy.out"))
        end = time.time() + STOP_S
        while time.time() < end and host.alive():
            host.sample()
            time.sleep(0.1)
    finally:
        player.proc.send_signal(signal.SIGCONT)
    end = time.time() + TOLD_WITHIN_S * hp.TIME_SCALE
    told = -1
    while time.time() < end and player.alive() and told < 0:
        told = player.text("halcy.out").find(DROPPED_LINE, before)
        time.sleep(0.05)
    # Both may end by themselves once the drop was told (their scripts' turns are played); the end
    # of the run checks how.
    log = player.text("halcy.out")
    if told < 0:
        hp.fail("the stopped machine was not told that the host dropped it; its log after the stop:\n%s" %
                log[before:][-2000:])
        return
    if "network game was lost" in log[before:]:
        hp.fail("the stopped machine was told that the network game was lost")
    replayed = log.find("could not be sent", before, told)
    if replayed >= 0:
        hp.fail("the stopped machine replayed the host's moves before it was told of the drop:\n%s" %
                log[before:told + len(DROPPED_LINE)][-2000:])
    print("the stopped machine was told of the drop; its log after the stop:\n%s" %
          log[before:told + len(DROPPED_LINE)][-1500:], flush=True)
    for g in (host, player):
        g.stop()


class Window:
    """The paced program's window as a person uses it: keys and clicks by X input (xdotool), its
    page dumped by Shift+F8 (the view report beside it says whether the map screen is up), and the
    window's text probe (HALCY_PROBE_DIR) asked what it shows."""

    def __init__(self, game, probe):
        self.game, self.probe = game, probe
        self.window = None
        end = hp.test_end()
        while time.time() < end and game.alive() and self.window is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(game.proc.pid)],
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.window = found[-1]
            else:
                time.sleep(0.2)
        if self.window is None:
            raise RuntimeError("the paced program's window never showed")
        self.xdotool("windowmove", "--sync", self.window, 0, 0)
        self.xdotool("windowraise", self.window)
        self.xdotool("windowfocus", "--sync", self.window)

    @staticmethod
    def xdotool(*args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True, timeout=15)

    def key(self, name):
        # A press of a person: down, a tenth of a second, up.
        self.xdotool("key", "--delay", 100, name)

    def click(self, xy):
        self.xdotool("mousemove", "--window", self.window, xy[0], xy[1])
        time.sleep(0.1)
        self.xdotool("click", 1)
        time.sleep(0.2)

    def on_map(self):
        """Whether the map screen is up (the page the next Shift+F8 dumps says); None when no dump came."""
        before = set(glob.glob(os.path.join(self.game.folder, "dump*.view")))
        self.key("shift+F8")
        end = time.time() + ANSWER_WITHIN_S * hp.TIME_SCALE
        while time.time() < end:
            for path in set(glob.glob(os.path.join(self.game.folder, "dump*.view"))) - before:
                with open(path) as f:
                    found = re.search(r"main_screen (\d)", f.read())
                if found:
                    return found.group(1) == "1"
            time.sleep(0.05)
        return None

    def shows(self, text):
        """Asks the program whether it shows the text now (as an input script's `until` asks)."""
        ask, answer = os.path.join(self.probe, "ask"), os.path.join(self.probe, "answer")
        with open(ask + ".part", "w") as f:
            f.write(text + "\n")
        os.rename(ask + ".part", ask)
        end = time.time() + ANSWER_WITHIN_S * hp.TIME_SCALE
        while time.time() < end and self.game.alive():
            if os.path.exists(answer):
                with open(answer) as f:
                    lines = f.read().split("\n")
                os.remove(answer)
                if len(lines) > 1 and lines[1] == text:
                    return lines[0] == "1"
            time.sleep(0.02)
        return False


def computer_ground_ends(game):
    """The ends of the computer's ground turns in the program's trace."""
    return [l for l in game.trace() if ", player %d, map -1," % COMPUTER not in l and ", player %d," % COMPUTER in l]


def keys_act_in_the_war(player, probe):
    """Case keys: F5 and Esc pressed in the paced machine's window while the computer's invasion is
    shown act within ACTS_WITHIN_S of the press, before that ground turn of the computer ends."""
    window = Window(player, probe)
    time.sleep(KEYS_AFTER_S)
    ends = len(computer_ground_ends(player))

    def acted(what, check):
        """Waits for the key's effect; a failure when it does not come in time, or only once the
        computer's ground turn shown was over."""
        end = time.time() + ACTS_WITHIN_S * hp.TIME_SCALE
        while time.time() < end and player.alive():
            if check():
                break
            time.sleep(0.2)
        else:
            hp.fail("%s: nothing within %.0f s of the key, while the computer's invasion was shown" %
                    (what, ACTS_WITHIN_S * hp.TIME_SCALE))
            return False
        if len(computer_ground_ends(player)) != ends:
            hp.fail("%s came only once the computer's ground turn had been shown whole" % what)
            return False
        print("%s: acted while the invasion was shown" % what, flush=True)
        return True

    if window.on_map() is not True:
        hp.fail("the paced machine does not show the map when the keys are pressed")
        return
    window.key("Escape")
    if not acted("Esc", lambda: window.shows("Game?")):
        return
    window.click(PANEL_NO)
    if window.shows("Game?"):
        hp.fail("No did not answer \"Quit Game?\" while the moves were shown")
        return
    window.key("F5")
    acted("F5", lambda: window.on_map() is False)


def run(root, port, session):
    paced = "slot2" if CASE in ("player", "stopped", "keys") else "host"
    defender = 0 if CASE == "host" else 2
    slots = hp.staged_ground_war(root, port, session, 3, COMPUTER, ["%d:%d" % (defender, INVADERS)], watcher=False)
    if slots is None:
        return
    at_persons_pace(os.path.join(root, paced))
    again = {"HALCY_NET_TURNS": "8", "HALCY_NET_LOAD": "3"}
    paced_env = PACED
    if CASE == "keys":
        # A real window on the X display that xvfb-run gives the case, which the probe asks.
        probe = os.path.join(root, "probe")
        os.makedirs(probe)
        paced_env = dict(PACED, HALCY_PROBE_DIR=probe)
        del paced_env["SDL_VIDEODRIVER"]
    player = hp.Game(root, "slot2", port, session, "join", 2, dict(again, **(paced_env if paced == "slot2" else {})),
                     again=True)
    host = hp.Game(root, "host", port, session, "host", 0,
                   dict(again, HALCY_NET_COMPUTER=str(COMPUTER), **(PACED if paced == "host" else {})), again=True)
    games = [host, player]
    end = hp.test_end()
    while time.time() < end and all(g.alive() for g in games) and \
            not all("net script: reconnected" in g.text("halcy.out") for g in games):
        time.sleep(0.05)
    for g in games:
        if "net script: reconnected" not in g.text("halcy.out"):
            hp.fail("%s did not reconnect" % g.name)
            return
    if CASE == "stopped":
        told_the_drop_first(host, player)
        return
    if CASE == "keys":
        keys_act_in_the_war(player, probe)
        logs = {g.name: g.text("halcy.out") for g in games}
        for g in games:
            g.stop()
        for name, log in logs.items():
            for text in BAD[name]:
                if text in log:
                    hp.fail("%s's log says \"%s\"" % (name, text))
        hp.check_in_step(games, minimum=1)
        return
    started = time.time()
    while time.time() < started + WATCH_S and all(g.alive() for g in games):
        for g in games:
            g.sample()
        time.sleep(0.1)
    watched = time.time() - started
    print("watched the paced war for %.1f s; the host then had %d ends of turn, the player's machine %d" %
          (watched, len(host.trace()), len(player.trace())), flush=True)
    for g in games:
        if not g.alive():
            hp.fail("%s ended while the war was watched (code %s)" % (g.name, g.proc.returncode))
    if watched < WATCH_S:
        hp.fail("the war was watched for %.1f s only" % watched)
    # What the machines logged while both played (the stop that follows ends the session).
    logs = {g.name: g.text("halcy.out") for g in games}
    host_trace, player_trace = host.trace(), player.trace()
    for g in games:
        g.stop()
    for name, log in logs.items():
        for text in BAD[name]:
            if text in log:
                hp.fail("%s's log says \"%s\"" % (name, text))
    hp.check_in_step(games, minimum=2)
    ground = [l for l in host_trace if ", player %d, map -1," % COMPUTER not in l and ", player %d," % COMPUTER in l]
    if CASE == "player":
        # The host played the computer's ground turns on while the player's machine showed them.
        if not ground or len(host_trace) <= len(player_trace):
            hp.fail("the host never got ahead of the paced machine (%d and %d ends of turn)" %
                    (len(host_trace), len(player_trace)))
    elif ground:
        # Twenty-four units shown at a person's pace take longer than the watch.
        hp.fail("the host ended the computer's ground turn at once: it did not show it at a person's pace")


def main():
    if CASE == "keys" and not (shutil.which("xdotool") and os.environ.get("DISPLAY")):
        print("skipped: case keys needs xdotool and an X display (run it under xvfb-run)")
        return 77
    return hp.run_case("halcy_paced_%s_" % CASE, lambda root, port: run(root, port, "paced%s%d" % (CASE, os.getpid())))


if __name__ == "__main__":
    sys.exit(main())
