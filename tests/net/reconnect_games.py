#!/usr/bin/env python3
"""Real game programs, headless, over loopback: a saved network game played on after a restart,
chat between the machines, and a player killed in the middle of a three-machine game.

reconnect_games.py HALCY MKDATA CASE

Cases:
  reconnect  a host and a joined program play, the host saves through the network save (every
             machine saves at the same point of the game), both are ended; both are started again
             on their saves, the joined program first (it keeps looking for the session, about every
             3 s, and says so), then the host; they reconnect and play on in step. The saves are
             compared by the world checksum each machine has after loading, not byte for byte. Both
             runs play on (HALCY_NET_PLAY_ON: moves in space and on a planet, attacks, purchases),
             and the game after the restart goes the way the first run went.
  chat       the joined program types a chat line on its chat screen; the host receives it for its
             race and shows it; a third, watching program (which plays no race) shows nothing
  kill       the joined program is killed in the middle of the game; the host says so on screen and
             plays on
  seat_claim after a save, a raw machine with no saved game claims the joined player's slot while
             the host reconnects: it is refused, and the joined player's program takes the seat
  destroyed_last  a war of four races and a watcher, saved, the race of slot 2 destroyed in every
             copy of the save (stage_last_stand, the fourth argument), its machine still in the game;
             started again watcher, slot 3, host, the destroyed player's machine (while the host still
             waits for slot 1: it comes back, watching, as the player it was), slot 1; the game begins
             without waiting for the destroyed side, and a copy of that machine's save started last,
             while the host holds its first turn, is told that the war went on without it; then the
             host plays on
Every program runs in a game folder of its own; every wait is bounded and the driver ends only the
processes it started.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402  (the same programs, folders and checks)
import scripted_programs as sp  # noqa: E402

CASE = sys.argv[3]
fail = hp.fail


def world_after_load(game):
    found = re.findall(r"MPP reconnect: loaded world checksum (-?\d+)", game.text("halcy.out"))
    return int(found[-1]) if found else None


def world_at_save(game):
    found = re.findall(r"(?:saved the game in slot \d+ \(done\)|the network save into \S+ done), world (-?\d+)",
                       game.text("halcy.out"))
    return int(found[-1]) if found else None


def restart(root, name, port, session, role, slot, extra):
    """The program of a folder started again, on its own folder and save."""
    return hp.Game(root, name, port, session, role, slot, extra, again=True)


def case_reconnect(root, port, session, war=False, watch=None):
    """The host saves through the network save; every program is ended and started again on its
    save, the joined ones first (they keep looking for the session); they reconnect and play on in
    step, the game the first run would have played. Every human side plays on in both runs. With
    `war`, three programs play three races of a war. With `watch`, a third program watches (plays no
    race) and is started again first, between the other two, or last (the host waits for it)."""
    first = {"HALCY_NET_TURNS": "99", "HALCY_NET_PLAY_ON": "99"}
    # The first run's programs are killed after the save, the host first: the others are cut off
    # from it while they still play (what they still send goes nowhere, and is no fault).
    host_extra = dict(first, HALCY_NET_SAVE_TURN="3")
    joined = [("join", 1)]
    if war:
        host_extra.update(HALCY_NET_WAR="1", HALCY_NET_RACES="3", HALCY_NET_MACHINES="3")
        joined.append(("second", 2))
    if watch:
        host_extra.update(HALCY_NET_MACHINES="3")
        joined.append(("watch", -1))
    host = hp.setup(root, port, session, host_extra)
    clients = [hp.Game(root, name, port, session, "join", slot, first) for name, slot in joined]
    firsts = [host] + clients
    saved = sp.wait_for(lambda: all(world_at_save(g) is not None for g in firsts), sp.time_left())
    if not saved:
        fail("the network save was not made on every machine")
    # All are ended; what they wrote before is kept aside.
    for g in firsts:
        g.kill()
    if not saved:
        return
    for g in firsts:
        os.replace(os.path.join(g.folder, "log", "nettrace.txt"), os.path.join(g.folder, "log", "nettrace1.txt"))
        os.replace(os.path.join(g.folder, "log", "halcy.out"), os.path.join(g.folder, "log", "halcy1.out"))
    again = {"HALCY_NET_TURNS": "6", "HALCY_NET_LOAD": "3", "HALCY_NET_PLAY_ON": "99"}
    restarted = []
    order = [(name, slot) for name, slot in joined] + [("host", 0)]
    if watch == "first":
        order = [("watch", -1), ("join", 1), ("host", 0)]
    elif watch == "middle":
        order = [("join", 1), ("host", 0), ("watch", -1)]
        order = [order[0], order[2], order[1]]
    elif watch == "last":
        order = [("join", 1), ("host", 0), ("watch", -1)]
    host2 = None
    for name, slot in order:
        if name == "host":
            host2 = restart(root, "host", port, session, "host", 0, again)
            continue
        if host2 is not None and name == "watch":
            # Every side is back; the host still waits for the machine that watched.
            if not sp.wait_for(lambda: "waiting for 1 watching machine" in host2.text("halcy.out"), sp.time_left()):
                fail("the host did not wait for the watching machine")
        g = restart(root, name, port, session, "join", slot, again)
        restarted.append(g)
        if host2 is not None:
            continue
        # A joined machine started before the host keeps looking for the session and says so.
        looked_again = lambda: "no session" in g.text("halcy.out") and "attempt 2" in g.text("halcy.out")
        if not sp.wait_for(looked_again, sp.time_left()):
            fail("%s did not look for the session again" % name)
    seconds = [host2] + restarted
    hp.wait_all(seconds, deadline=60)
    for g in seconds:
        log = g.text("halcy.out")
        if "net script: reconnected" not in log:
            fail("%s did not reconnect" % g.name)
            print("\n".join(log.splitlines()[-20:]))
    for g in seconds:
        played = re.findall(r"every side is back; this machine plays player (-?\d+)", g.text("halcy.out"))
        if g.name in ("host", "watch") and played[-1:] != [("0" if g.name == "host" else "-1")]:
            fail("%s came back as player %s" % (g.name, played))
    # The saves hold the same world: each machine's world after loading is the world at the save.
    saved_worlds = {g.name: world_at_save_in(g, "halcy1.out") for g in firsts}
    loaded = {g.name: world_after_load(g) for g in seconds}
    if len(set(saved_worlds.values())) != 1 or None in saved_worlds.values():
        fail("the machines saved different worlds: %s" % saved_worlds)
    if loaded["host"] is None or len(set(loaded.values())) != 1 or loaded["host"] != saved_worlds["host"]:
        fail("the loaded worlds differ: saved %s, loaded %s" % (saved_worlds, loaded))
    hp.check_in_step(seconds, minimum=3)
    trace = host2.trace()
    if trace and not trace[0].startswith("end of turn: space turn 3"):
        fail("the game did not go on from the saved turn: %s" % trace[0])
    # The game after the restart is the game that would have been played: where the first run got
    # past the save, its ends of turn from there on are the same.
    before = [l for l in host.text("nettrace1.txt").splitlines() if l]
    if trace and trace[0] in before:
        i = before.index(trace[0])
        n = min(len(before) - i, len(trace))
        if before[i:i + n] != trace[:n]:
            fail("the restarted game went another way than the first run")
            print("\n".join(before[i:i + n]))
            print("---")
            print("\n".join(trace[:n]))
    elif trace and any(int(l.split()[5].rstrip(",")) > 3 for l in before):
        fail("the restarted game's first end of turn is not the first run's: %s" % trace[0])


def world_at_save_in(game, log_name):
    found = re.findall(r"(?:saved the game in slot \d+ \(done\)|the network save into \S+ done), world (-?\d+)",
                       game.text(log_name))
    return int(found[-1]) if found else None


def case_chat(root, port, session):
    turns = {"HALCY_NET_TURNS": "4"}
    host = hp.setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    join = hp.Game(root, "join", port, session, "join", 1, dict(turns, HALCY_NET_CHAT="GOOD LUCK"))
    watch = hp.Game(root, "watch", port, session, "join", -1, turns)
    hp.wait_all([host, join, watch])
    if 'typed the chat line' not in join.text("halcy.out"):
        fail("the joined machine did not type its line")
    shown = re.findall(r"MPP chat: <<< (\w+): (.*)", host.text("halcy.out"))
    if not shown or shown[0][1] != "GOOD LUCK":
        fail("the host did not show the line as typed: %s" % shown)
    if "MPP chat" in watch.text("halcy.out"):
        fail("the watcher showed a line meant for the host")
    if "message dropped" in host.text("halcy.out") + watch.text("halcy.out"):
        fail("a message was dropped")
    hp.check_in_step([host, join, watch])


def case_kill(root, port, session):
    """Three machines: the joined player is killed in the middle of the game; the host and the
    watching machine both say so on screen, the host plays on and the watching machine stays in
    step with it. (The leaving hands the side to the host's computer player, whose ground wars
    conquer planets in the middle of a turn: on a loaded machine the watcher replays such a turn
    in small pieces, which once let it enter the conquest before the host did.)"""
    turns = {"HALCY_NET_TURNS": "12"}
    host = hp.setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    join = hp.Game(root, "join", port, session, "join", 1, turns)
    watch = hp.Game(root, "watch", port, session, "join", -1, turns)
    # The kill comes as soon as the joined machine has written the line of its own second end of
    # turn, which it writes as it sends that end of turn: the host may or may not have it.
    own = lambda: [l for l in join.trace() if ", player 1," in l]
    sp.wait_for(lambda: len(own()) >= 2 or not join.alive(), sp.time_left())
    join.kill()
    hp.wait_all([host, watch])
    for g in (host, watch):
        if "MPP message: A player has left the game" not in g.text("halcy.out"):
            fail("%s did not say on screen that the player left" % g.name)
    if len(host.trace()) <= len(join.trace()) + 1:
        fail("the game did not go on after the player left")
    # Every end of turn the joined machine wrote, but its own last one, is one the host had: each
    # other came from the host, and each earlier one of its own came before the host's next turn.
    # Its last own line may be of an end of turn that never left it (then the host's computer
    # ended that turn, in a world of its own making).
    had = join.trace()
    if had and ", player 1," in had[-1]:
        had = had[:-1]
    if host.trace()[:len(had)] != had:
        fail("the machines were not in step before the player left")
    hp.check_in_step([host, watch])


def claim_answer(raw, slot):
    """The host's answer to a claim of the raw machine: the refusal's reason (0: taken), or None."""
    f = raw.wait_for(lambda f: f[0] == hp.F_DATA and f[2] == raw.id and len(f[3]) == 144 and
                     hp.struct.unpack_from("<i", f[3], 0)[0] in (hp.MPP_REQUEST_RACE, hp.MPP_REPLY) and
                     hp.struct.unpack_from("<i", f[3], 28)[0] == slot and
                     hp.struct.unpack_from("<i", f[3], 108)[0] == 0)
    if not f:
        return None, b""
    if hp.struct.unpack_from("<i", f[3], 0)[0] == hp.MPP_REPLY:
        return 0, b""
    return hp.struct.unpack_from("<i", f[3], 44)[0], f[3][112:133].split(b"\0")[0]


def case_seat_claim(root, port, session):
    """A host, a joined player and a watcher save; the host and the watcher load and reconnect. A
    raw machine that loaded no saved game claims the joined player's slot with this build's text
    and no world checksum: the host refuses it as a machine whose saved game differs. The joined
    player's program, started again on its save, takes the seat and the three play on in step (in
    the play-on mode)."""
    first = {"HALCY_NET_TURNS": "99"}
    # The first run's programs are killed after the save, the host first (see case_reconnect).
    host = hp.setup(root, port, session, dict(first, HALCY_NET_SAVE_TURN="3", HALCY_NET_MACHINES="3"))
    join = hp.Game(root, "join", port, session, "join", 1, first)
    watch = hp.Game(root, "watch", port, session, "join", -1, first)
    firsts = [host, join, watch]
    saved = sp.wait_for(lambda: all(world_at_save(g) is not None for g in firsts), sp.time_left())
    for g in firsts:
        g.kill()
    if not saved:
        fail("the network save was not made on every machine")
        return
    for g in firsts:
        os.replace(os.path.join(g.folder, "log", "nettrace.txt"), os.path.join(g.folder, "log", "nettrace1.txt"))
        os.replace(os.path.join(g.folder, "log", "halcy.out"), os.path.join(g.folder, "log", "halcy1.out"))
    again = {"HALCY_NET_TURNS": "6", "HALCY_NET_LOAD": "3", "HALCY_NET_PLAY_ON": "99"}
    host2 = restart(root, "host", port, session, "host", 0, again)
    if not hp.wait_listening(port):
        fail("the reloaded host does not listen")
    watch2 = restart(root, "watch", port, session, "join", -1, again)
    raw = hp.open_raw(port)
    if not raw.join():
        fail("the raw machine could not join the reconnection")
        return
    # The build's text comes with the host's refusal of a claim made with another build's text.
    raw.data(hp.message(hp.MPP_REQUEST_RACE, words={28: 1}, texts={32: b"raider", 112: b"another build"}))
    reason, version = claim_answer(raw, 1)
    if reason != 3 or not version:
        fail("the host's refusal of another build did not come (%s)" % reason)
    # This build, no saved game: the world-checksum-set word stays 0.
    raw.data(hp.message(hp.MPP_REQUEST_RACE, words={28: 1}, texts={32: b"raider", 112: version}))
    reason, _ = claim_answer(raw, 1)
    if reason != 4:
        fail("the claim without a saved game was not refused as another saved game (%s)" % reason)
    join2 = restart(root, "join", port, session, "join", 1, again)
    seconds = [host2, join2, watch2]
    end = hp.test_end()
    while time.time() < end and any(g.alive() for g in seconds):
        raw.keep_heard()
        raw.read_frame(0.2)
    raw.close()
    hp.wait_all(seconds, deadline=30)
    host_log = host2.text("halcy.out")
    if "race slot 1 refused to player %d: the machine's saved game differs" % raw.id not in host_log:
        fail("the host did not log its refusal of the raw machine's claim")
    for g in seconds:
        log = g.text("halcy.out")
        if "net script: reconnected" not in log:
            fail("%s did not reconnect" % g.name)
            print("\n".join(log.splitlines()[-20:]))
    played = re.findall(r"every side is back; this machine plays player (-?\d+)", join2.text("halcy.out"))
    if not played or played[-1] == "-1":
        fail("the joined player did not take its seat again: %s" % played)
    hp.check_in_step(seconds, minimum=3)


def case_destroyed_last(root, port, session):
    """A war of four races with a watcher is saved by the network save; each copy of the save is
    readied alike so that the race of slot 2 is destroyed, its machine still in the game (it
    watches). The programs are started again on their saves a second apart, watcher, slot 3, host,
    the destroyed player's machine and slot 1: the host does not wait for the destroyed side, but its
    machine, come while slot 1 is awaited, is let in and comes back as the player it was (out of the
    war, watching); all play on in step. A copy of the destroyed player's save started once the game
    began (the host holding its first turn until the copy had its answer) is refused, and says that
    the war went on without it."""
    first = {"HALCY_NET_TURNS": "99"}
    host = hp.setup(root, port, session, dict(first, HALCY_NET_SAVE_TURN="3", HALCY_NET_WAR="1",
                                              HALCY_NET_RACES="4", HALCY_NET_MACHINES="5"))
    firsts = [host] + [hp.Game(root, "slot%d" % s, port, session, "join", s, first) for s in (1, 2, 3)]
    firsts.append(hp.Game(root, "watch", port, session, "join", -1, first))
    saved = sp.wait_for(lambda: all(world_at_save(g) is not None for g in firsts), sp.time_left())
    for g in firsts:
        g.kill()
    if not saved or len({world_at_save(g) for g in firsts}) != 1:
        fail("the network save was not made alike on every machine")
        return
    for g in firsts:
        for name in ("nettrace.txt", "halcy.out"):
            os.replace(os.path.join(g.folder, "log", name), os.path.join(g.folder, "log", "first-" + name))
        staged = subprocess.run([hp.STAGE, g.folder, "3", "2", "destroyed"], capture_output=True, text=True)
        if staged.returncode != 0:
            fail("%s's save could not be readied: %s" % (g.name, staged.stderr.strip()))
            return
    shutil.copytree(os.path.join(root, "slot2"), os.path.join(root, "late2"))
    again = {"HALCY_NET_TURNS": "6", "HALCY_NET_LOAD": "3"}
    # The host holds its first turn after the load until the late copy had its answer: the game
    # after the reload is a few seconds long, and the copy, which looks for the session about every
    # 3 s, could otherwise find it gone and never be told.
    release = "release.txt"
    held = dict(again, HALCY_NET_TEST_HOLD="space", HALCY_NET_TEST_RELEASE=release)
    seconds = {}
    for name, role, slot in (("watch", "join", -1), ("slot3", "join", 3), ("host", "host", 0), ("slot2", "join", 2)):
        seconds[name] = restart(root, name, port, session, role, slot, held if name == "host" else again)
        time.sleep(1.0)
    # Slot 1 comes once the host took the destroyed player's claim, so that it came while the host
    # waited. Each wait lasts as long as the test may: a busy machine starts programs slowly.
    if not sp.wait_for(lambda: re.search(r"assign_race_to_player\(\d+, 2, ", seconds["host"].text("halcy.out")),
                       sp.time_left()):
        fail("the host did not take the destroyed player's machine while it waited")
    seconds["slot1"] = restart(root, "slot1", port, session, "join", 1, again)
    if not sp.wait_for(lambda: "every side is back" in seconds["host"].text("halcy.out"), sp.time_left()):
        fail("the host did not begin the game once every living side was back")
    if not sp.wait_for(lambda: "held for the test" in seconds["host"].text("halcy.out"), sp.time_left()):
        fail("the host did not hold its first turn after the load")
    late = restart(root, "late2", port, session, "join", 2, again)
    sp.wait_for(lambda: not late.alive(), sp.time_left())
    with open(os.path.join(seconds["host"].folder, "log", release), "w"):
        pass
    games = [seconds[n] for n in ("host", "slot1", "slot2", "slot3", "watch")]
    hp.wait_all(games + [late], deadline=60)
    for g in games:
        log = g.text("halcy.out")
        if "net script: reconnected" not in log:
            fail("%s did not reconnect" % g.name)
            print("\n".join(log.splitlines()[-12:]))
        if "refused" in log:
            fail("%s logged a refusal" % g.name)
    played = re.findall(r"every side is back; this machine plays player (-?\d+)", seconds["slot2"].text("halcy.out"))
    if played[-1:] != ["2"]:
        fail("the destroyed player's machine came back as player %s" % played)
    late_log = late.text("halcy.out")
    if "the war went on without it" not in late_log or "net script: reconnected" in late_log:
        fail("the destroyed player's machine that came after the game began was not told that the war went on")
        print("\n".join(late_log.splitlines()[-12:]))
    if "released for the test" not in seconds["host"].text("halcy.out"):
        fail("the host did not play on once the late copy had its answer")
    hp.check_in_step(games, minimum=3)


CASES = {"reconnect": case_reconnect, "reconnect3": lambda r, p, s: case_reconnect(r, p, s, war=True), "chat": case_chat, "kill": case_kill}
CASES["seat_claim"] = case_seat_claim
CASES["destroyed_last"] = case_destroyed_last
for _where in ("first", "middle", "last"):
    CASES["watch_" + _where] = lambda r, p, s, w=_where: case_reconnect(r, p, s, watch=w)


def main():
    return hp.run_case("halcy-reconnect-",
                       lambda root, port: CASES[CASE](root, port, "%s%d" % (CASE, os.getpid())))


if __name__ == "__main__":
    sys.exit(main())
