#!/usr/bin/env python3
"""Real game programs, headless, over loopback, against peers that break the rules.

hostile_peers.py HALCY MKDATA CASE

Each case starts the programs it needs, each in a game folder of its own with the data kit, and a
small raw-socket client of the session protocol where the case needs a hostile machine. The
programs play a scripted battle (HALCY_NET_ROLE); each writes one line with the whole world's
checksum at every end of turn. After every case the real machines' traces must agree, the
host must have ended by itself within the deadline with a small log and a normal size in memory,
every program must have ended by itself with status 0, at the stop of the run's end (SIGTERM) or
by the case's own kill (Game.kill), and no program's log may hold a report that the case does not
name (expect_report), nor its standard error a sanitizer's report (scripted_programs.finish).

Cases:
  acting   a third machine acts for races it does not play, claims a taken slot, sends save,
           parameter, set-up and start messages; nothing of it may reach the game
  flood    a machine that never reads makes the host answer it without end; the host drops it
  slow     sixteen connections trickle bytes; a real machine still joins
  kill     the joined program is killed in the middle of the game; the host plays on and ends
  kill_turn    the joined program is killed in the middle of its own space turn
  kill_ground  the joined program is killed in the middle of its ground turn in a ground war,
               with a computer side on the host
  window   a host in a window on a virtual display (xvfb-run) and a headless join, twelve turns
  war      a war of three races: a computer side on the host and two joined players
  three    a host, a joined player and a watching third program play the battle to its end in step
  computer a host that plays a computer side, a joined player and a watcher: the battle to its
           end in step, the computer's ground wars and conquests included
  desync   of two machines, the joined one changes its own world; the next end of turn finds it,
           and between two machines the host's world stands: the joined one is told to leave and
           goes on alone, and the host plays on with the computer on its side
  log_flood    three machines that play no race send thousands of difference reports to every
               player and ends of turn to the joined player alone; the host drops each of them
               and no machine's log grows with them
  false_checksum  a raw machine plays a race and says a false checksum at every end of turn, a
               watcher beside it: the host drops the raw machine once, the computer plays its side,
               and the others are told once
  forged_replies  a machine copies the joined player's messages, changes their checksum and sends
               them back to it and to the host as replies: none counts, nobody reports a difference
  host_desync  in a war of three the host changes its own world: its world stands against the two
               joined players, which agree with each other; each is told to leave and goes on
               alone, and the host plays on with the computer on their sides
  host_watched the host, a joined player and a watcher; the host changes its own world: between
               the host and one player the host's world stands (a watcher has no say): the player is
               told to leave, the watcher, whose world is the player's, leaves by itself, and the
               host plays on alone
  war_fails    a war that no machine can build (its maps are missing): every machine stays on its
               set-up screen with the reason and plays no turn
  watcher_build  a watching machine of another build is refused at its join and dropped; a watcher
               of this build takes its place and the game is played in step
  null_flood   a host, a joined player and a watcher play; three machines that play no race send
               empty messages in bursts of 100 every 10 ms: each is dropped, the three play their
               turns in step, and the logs' growth and the host's peak memory stay under the bounds
               below
  mix_flood    the same with types without a name, types past the last and set-up types mixed
  chat_flood   a war of three races (host, joined player, a raw player of the third race) and a
               watcher: the raw player sends a chat line to every other race six at a time every
               10 ms; it is dropped, the others play on in step, and the chat lines in each log stay
               few
  late_replies the same war; the raw player floods the host with replies that name, as the machine
               that left which they answer, an id the session never gave: each is refused and
               counted, the raw player is dropped and the others play on in step
  idle_joins   sixteen machines join, make no player and ping; a joined player and a watcher still
               join and play in step
  greedy_joins one machine asks for six players and gets one; a joined player and a watcher join
  cheap_flood  three machines send pings, names and messages to nobody in bursts while the host sets
               up: each is dropped and the host's log says why; the game is then played in step
  log_growth   a host that plays a computer side at full speed, a joined player and a watcher: the
               host's log stays within a bound of the turns played
  move_flood   a host, a joined player and a watcher; the joined player's machine reaches the host
               through a relay of the test that sends each of its moves again and again after the
               move was made (a copy that carries the number of the move it copies): the host drops
               that machine for the refused copies and the host and the watcher play on in step
  orders       a war of three races with a watcher; in its turn the raw player of the third race
               orders what the rules refuse (purchases of another race's ship and more, a load and
               an unload with no landing): the host refuses each before it passes it on, counts
               it and drops the raw player, and no machine reports anything (see case_orders)
  forger_slot  a war of three races with a watcher; the raw player of the third race answers every
               message of the joined player with a reply that says another world: the host drops
               and names the forger, the joined player reports nothing and plays on in step
  host_parts   a war of five races (a computer side on the host, three joined players) and a
               watcher; the host changes a unit of its space map just before it sends a computer
               side's move, so that every joined player's answer to that move differs from the
               host's own (HALCY_NET_TEST_DESYNC=2:computer): the host's world stands against the
               three; each is told to leave and dropped, the watcher, whose world is theirs, leaves
               by itself, and the host plays on alone
  watch_parts  a host, a joined player and a watcher whose world changes: the watcher is told and
               goes on alone; the host and the player play on in step to their end
  silent       a war of three races: the host, a joined player and a joined player whose program
               answers no message (HALCY_NET_TEST_SILENT) but plays its turns; the senders wait for
               its answers, the host drops the silent machine once the oldest answer it owes is older
               than 15 s, the computer plays its side, and the host and the honest player play on in
               step, the honest player never counted
  rejoin       in a war, the joined program is killed while the host holds its turn; a program that
               comes back for the departed player's race is told that the game has begun and ends
  autoload6, autoload7  a host, a joined player and a watcher play six space turns with the autosave
               on; every machine then loads the autosave of slot 6 (or 7) and plays on in step
  departed4 ... departed5_last  players who leave a war of four or five races (see DEPARTED): a
               host, a joined program for each other race and a watcher play; the programs of the
               slots that leave are killed, and the host, the remaining players and the watcher
               play 200 space turns on in step (with departed4_reload, from a game saved after the
               players left and loaded again on every machine that stayed; with departed4_keys,
               both leave at once by Esc and "Quit Game?" answered Yes, one in its own space turn)
  ground5_two, ground5_three  two and three players of a war of five races with a computer side
               leave in their own ground turns (see departed_ground; the fourth argument is the
               stage_ground_war tool): the host, the remaining player and the watcher play 200 space
               turns on in step
  ground5_slow  the computer side of a war of five races invades every human's home while one
               player's program runs 20 ms of every 220 ms for 20 s (see case_ground5_slow): the host
               waits for its answers, nobody is dropped, and every machine plays on in step
  conquest4, conquest4_alone, conquest4_gone, conquest5_homes, conquest5_three  the computer takes
               human homes in a war saved in space turn 4 and readied by stage_ground_war (see
               computer_conquest): one home of four races, with a watcher, without one, and with a
               third player gone first; two homes of five races at once, the host's own among them,
               and three, so that the host's side is out first and the news of later losses waits
               on it for a reader while the computer plays on: every machine enters each conquest
               where the host does, and the host, the players and the watcher play on in step
The programs and the sockets are bound to 127.0.0.1; every wait is bounded, and the driver ends
only the processes it started.
"""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripted_programs as sp  # noqa: E402  (the files' reading and the check of the logs' reports)
from screen_places import YES  # noqa: E402  (the panel's first slot, where a question's Yes stands)

HALCY, MKDATA, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
# The tool that readies a saved war for ground turns (stage_ground_war), for the cases that need it.
STAGE = sys.argv[4] if len(sys.argv) > 4 else None
# How long the programs of a case take on a quiet machine (a loaded one takes longer: every wait for
# a state lasts to the test's own end, see test_end; a case that takes longer than this is noted).
DEADLINE = 50.0

MAGIC = 0x59434C48
PROTOCOL_VERSION = 2
APP = bytes([0x6b, 0x1d, 0x4e, 0x93, 0x27, 0xa0, 0x4c, 0x55, 0x8e, 0x02, 0x61, 0xf3, 0x9d, 0x47, 0xb8, 0x1c])
F_QUERY, F_INFO, F_HELLO, F_WELCOME, F_REFUSE, F_CREATE, F_CREATED = 1, 2, 3, 4, 5, 6, 7
F_DATA, F_PING = 11, 12

MPP_END_TURN, MPP_GOTO_GROUND, MPP_MOVE_UNIT, MPP_REQUEST_RACE = 2, 3, 7, 10
MPP_PURCHASE, MPP_START_GAME, MPP_DISBAND, MPP_WAR_SETUP = 11, 16, 23, 30
MPP_SAVE_GAME, MPP_GAME_PARAMS = 32, 33
MPP_REPLY, MPP_DESYNC = 14, 34
MPP_LOAD_UNIT, MPP_UNLOAD_UNIT = 6, 20
F_ADDED = 8

failures = []
# The programs a case killed on purpose (Game.kill): their SIGKILL is no failure at the run's end.
KILLED = []
# The reports a case's programs may log, as (program, code): the case names each (expect_report),
# with the reason; any other report in any program's log fails the case (checked when it is over).
expected_reports = []

TIME_SCALE = sp.TIME_SCALE


def test_end():
    """The end of a wait for a state that the programs reach in play, as time.time() counts: the end
    of the test's own time (scripted_programs.time_left), however long the state takes on a quiet
    machine."""
    return time.time() + sp.time_left()


def fail(text):
    failures.append(text)
    print("FAIL:", text, flush=True)


def expect_report(program, code):
    """The program of the folder `program` may log the report `code` in this case."""
    expected_reports.append((program, code))


def frame(kind, sender, to, payload=b""):
    return struct.pack("<IBII", 9 + len(payload), kind, sender, to) + payload


def message(kind, **fields):
    """A 144-byte game message: field offsets as the wire gives them."""
    m = bytearray(144)
    struct.pack_into("<i", m, 0, kind)
    for offset, value in fields.get("words", {}).items():
        struct.pack_into("<i", m, offset, value)
    for offset, text in fields.get("texts", {}).items():
        m[offset:offset + len(text)] = text
    return bytes(m)


class Raw:
    """A machine that speaks the session protocol by hand."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""
        self.id = 0
        self.frames = []
        self.last_sent = time.time()
        self.ended = False
        self.serial = 0

    def send(self, data):
        # The host may drop this machine at any time (that is often the point); what is left
        # unsent then is lost.
        self.last_sent = time.time()
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True

    def keep_heard(self):
        """A waiting machine says something now and then, as the real transport does, or the host
        drops it as silent (after 15 s) while a slow program starts."""
        if time.time() - self.last_sent >= 4.0:
            self.send(frame(F_PING, self.id, 0))

    def read_frame(self, timeout=5.0):
        end = time.time() + timeout
        while True:
            if len(self.buf) >= 4:
                (length,) = struct.unpack_from("<I", self.buf, 0)
                if len(self.buf) >= 4 + length:
                    kind, sender, to = struct.unpack_from("<BII", self.buf, 4)
                    payload = self.buf[13:4 + length]
                    self.buf = self.buf[4 + length:]
                    return kind, sender, to, payload
            left = end - time.time()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            except OSError:
                self.ended = True
                return None
            if not chunk:
                self.ended = True
                return None
            self.buf += chunk

    def wait_for(self, test, timeout=None):
        """The first frame that passes `test`, read within `timeout` seconds (scaled; None: until the
        test's end); None when none came or the connection ended."""
        end = test_end() if timeout is None else time.time() + timeout * TIME_SCALE
        while time.time() < end:
            self.keep_heard()
            f = self.read_frame(min(1.0, max(0.0, end - time.time())))
            if f is None:
                if self.ended:
                    return None
                continue
            self.frames.append(f)
            if test(f):
                return f
        return None

    def join(self):
        self.send(frame(F_QUERY, 0, 0, struct.pack("<II", MAGIC, PROTOCOL_VERSION) + APP))
        # A host answers when it next services its sockets, which a program busy with its game on a
        # loaded machine may not do for seconds: the raw machine waits to the test's end.
        info = self.read_frame(sp.time_left())
        if not info or info[0] != F_INFO:
            return False
        (session,) = struct.unpack_from("<I", info[3], 0)
        self.sock.close()
        self.__init__(self.port)
        self.send(frame(F_HELLO, 0, 0, struct.pack("<II", MAGIC, PROTOCOL_VERSION) + APP + struct.pack("<I", session)))
        if not self.wait_for(lambda f: f[0] in (F_WELCOME, F_REFUSE)):
            return False
        self.send(frame(F_CREATE, 0, 0, b"raider".ljust(40, b"\0")))
        created = self.wait_for(lambda f: f[0] == F_CREATED)
        if not created:
            return False
        self.id = created[2]
        return True

    def data(self, msg, to=0):
        """Sends a game message numbered as a machine of ours numbers it (a reply keeps the numbers
        of the message it answers)."""
        if len(msg) == 144 and struct.unpack_from("<i", msg, 0)[0] != MPP_REPLY:
            msg = self.numbered(msg)
        self.send(frame(F_DATA, self.id, to, msg))

    def numbered(self, msg):
        """The message with this machine's next serial, at that serial's slot of its ring of 150."""
        m = bytearray(msg)
        struct.pack_into("<ii", m, 4, self.serial % 150, self.serial)
        self.serial += 1
        return bytes(m)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


# The raw machines of the running case: they keep being heard while a program is prepared.
RAW_MACHINES = []


def open_raw(port):
    r = Raw.__new__(Raw)
    r.port = port
    Raw.__init__(r, port)
    RAW_MACHINES.append(r)
    return r


def make_kit(folder):
    """Writes the data kit into a program's folder. Under the sanitizers on a loaded machine this
    takes longer than the host lets a machine stay silent, so the raw machines already in the
    session go on saying something meanwhile, as the real transport does while its program works."""
    proc = subprocess.Popen([MKDATA, folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while proc.poll() is None:
        for r in RAW_MACHINES:
            r.keep_heard()
        time.sleep(0.2)
    if proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, [MKDATA, folder])


class Game:
    """A program started in the folder `name` under `root` (with the data kit, unless `again`: a
    program started again on its folder and saves)."""

    def __init__(self, root, name, port, session, role, slot, extra=None, prepare=None, again=False):
        self.folder = os.path.join(root, name)
        if not again:
            make_kit(self.folder)
            if prepare:
                prepare(self.folder)
            os.makedirs(os.path.join(self.folder, "log"), exist_ok=True)
            with open(os.path.join(self.folder, "log", "halcy.cfg"), "a") as cfg:
                cfg.write("\nSUPERFAST 1\n")
        sp.keep_last_log(self.folder)
        env = dict(os.environ)
        env.update({"HALCY_HEADLESS": "1", "HALCY_HOME": self.folder, "HALCY_NET_PORT": str(port),
                    "HALCY_NET_SESSION": session, "HALCY_NET_ROLE": role, "HALCY_NET_SLOT": str(slot),
                    "HALCY_NET_TURNS": "4"})
        env.pop("HALCY_NET_BIND", None)
        env.pop("HALCY_NET_HOSTS", None)
        env.update(extra or {})
        self.name = name
        command = [HALCY]
        if env.get("HALCY_TEST_WINDOW"):
            # A program in a window, on a display of its own.
            env.pop("HALCY_HEADLESS", None)
            env["HALCY_WINDOW"] = "1"
            env["HALCY_TEST"] = "1"  # its network switches act in a window only in a test run
            command = ["xvfb-run", "-n", "170", "-a", HALCY]
        # The standard error is kept beside the log: the end of the case reads it for the sanitizers'
        # reports.
        with open(os.path.join(self.folder, "stderr.txt"), "a") as err:
            self.proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=err)
        # The end of the run (scripted_programs.finish) checks how every program ended.
        self.proc.halcy_folder = self.folder
        sp.STARTED.append(self.proc)
        self.peak_rss_kb = 0
        self.started = time.time()

    def alive(self):
        return self.proc.poll() is None

    def sample(self):
        self.cpu = max(getattr(self, "cpu", 0.0), self.cpu_seconds())
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    # The resident size now, and its peak so far (which no sampling gap misses).
                    if line.startswith("VmRSS:") or line.startswith("VmHWM:"):
                        self.peak_rss_kb = max(self.peak_rss_kb, int(line.split()[1]))
        except OSError:
            pass

    def cpu_seconds(self):
        """User and system time so far, from /proc (0 once the process is gone)."""
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            return 0.0

    def kill(self):
        """Kills the program on purpose (SIGKILL), as a machine that dies: the end of the run
        takes that end of it as no failure."""
        KILLED.append(self.proc)
        if self.alive():
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        """Ends the program as a stop asks (see scripted_programs.stop)."""
        sp.stop(self.proc)

    def text(self, name):
        return sp.read(os.path.join(self.folder, "log"), name)

    def trace(self):
        return [l for l in self.text("nettrace.txt").splitlines() if l]


def wait_all(games, deadline=DEADLINE):
    """Until every program ended by itself, or the test's time is out (the late ones are stopped and
    named). `deadline`: the seconds they take on a quiet machine; a note says when they take longer."""
    started, end = time.time(), test_end()
    while time.time() < end and any(g.alive() for g in games):
        for g in games:
            g.sample()
        time.sleep(0.05)
    if time.time() - started > deadline * TIME_SCALE:
        print("note: the programs took %.0f s to end (about %.0f s on a quiet machine)" %
              (time.time() - started, deadline * TIME_SCALE), flush=True)
    for g in games:
        if g.name == "host":
            report_resources(g)
    late = [g.name for g in games if g.alive()]
    sp.stop(*[g.proc for g in games])
    if late:
        fail("did not end in time: " + ", ".join(late))
        for g in games:
            print("--- %s log tail" % g.name)
            print("\n".join(g.text("halcy.out").splitlines()[-15:]))



# Every network script on the machine takes its ports from one stretch, below the range the system
# hands out to outgoing connections (from 32768), so that no client of a test running beside it holds
# a port its host must listen on. A block is the script's while the script runs: it holds a lock on
# the block's file in PORT_LOCKS (shared by every build and every checkout on the machine; the lock
# goes with the process, however it ends), so that no two scripts share a block and no program's
# search for sessions finds another test's host.
PORT_FIRST, PORT_END, PORT_SPAN = 10000, 32768, 8
PORT_LOCKS = os.environ.get("HALCY_TEST_PORT_LOCKS", "/tmp/halcy-net-ports")
_held_blocks = []


def port_block(name=None):
    """The first of PORT_SPAN loopback ports that are this script's alone while it runs. The search
    starts at a block given by `name` (by default the script's name and its case), so that scripts
    started together seldom try the same blocks; a block that another script holds, or where a port
    cannot be bound now, is passed over."""
    import fcntl
    import zlib
    if name is None:
        name = " ".join([os.path.basename(sys.argv[0])] + sys.argv[3:])
    blocks = (PORT_END - PORT_FIRST) // PORT_SPAN
    start = zlib.crc32(name.encode()) % blocks
    os.makedirs(PORT_LOCKS, exist_ok=True)
    try:
        os.chmod(PORT_LOCKS, 0o1777)  # every user's scripts share the machine's ports
    except OSError:
        pass
    for i in range(blocks):
        base = PORT_FIRST + ((start + i) % blocks) * PORT_SPAN
        try:
            fd = os.open(os.path.join(PORT_LOCKS, "%d" % base), os.O_RDWR | os.O_CREAT, 0o666)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if ports_free(base, PORT_SPAN):
            _held_blocks.append(fd)
            return base
        os.close(fd)
    raise RuntimeError("no block of %d free ports from %d" % (PORT_SPAN, PORT_FIRST))


def ports_free(base, span):
    """Whether every port of base .. base + span - 1 can be bound on loopback now."""
    held = []
    try:
        for p in range(base, base + span):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            held.append(s)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", p))
        return True
    except OSError:
        return False
    finally:
        for s in held:
            s.close()


def wait_listening(port):
    """Whether a host answers a session query on `port` before the test's end: a program's start (its
    data, a window on a virtual display) can take tens of seconds on a loaded machine."""
    end = test_end()
    while time.time() < end:
        try:
            r = open_raw(port)
            r.send(frame(F_QUERY, 0, 0, struct.pack("<II", MAGIC, PROTOCOL_VERSION) + APP))
            f = r.read_frame(1.0)
            r.close()
            if f and f[0] == F_INFO:
                return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def check_in_step(games, minimum=3, reported=False):
    traces = [g.trace() for g in games]
    n = min(len(t) for t in traces)
    if n < minimum:
        fail("too few ends of turn: " + ", ".join("%s %d" % (g.name, len(t)) for g, t in zip(games, traces)))
        return
    for g, t in zip(games[1:], traces[1:]):
        if t[:n] != traces[0][:n]:
            fail("%s's trace differs from %s's" % (g.name, games[0].name))
            print("\n".join(traces[0][:n]))
            print("---")
            print("\n".join(t[:n]))
    for g in games:
        log = g.text("halcy.out")
        # `reported`: another machine reported differences that were not there (logged, not acted on).
        if "MPP desync" in log.replace("MPP desync reported" if reported else "MPP desync", ""):
            fail("%s logged a desynchronisation" % g.name)


def check_host_health(host, max_rss_kb=200000, max_log=2000000):
    # A sanitizer build's program pads every block and keeps freed memory aside: the bound is scaled.
    max_rss_kb *= float(os.environ.get("HALCY_TEST_MEMORY_SCALE", "1"))
    if host.proc.returncode != 0:
        # A signal, a sanitizer's report or an error exit: anything but the program's own end.
        fail("the host did not end by itself (code %s)" % host.proc.returncode)
    size = len(host.text("halcy.out"))
    if size > max_log:
        fail("the host's log grew to %d bytes" % size)
    if host.peak_rss_kb > max_rss_kb:
        fail("the host grew to %d kB" % host.peak_rss_kb)
    # One line for each message received is the program's normal log; any other line repeated
    # thousands of times is a loop.
    lines = [l for l in host.text("halcy.out").splitlines() if not l.startswith("MPP_check_messages: got message!")]
    if lines:
        worst = max(lines.count(l) for l in set(lines))
        if worst > 2000:
            fail("one line of the host's log repeats %d times" % worst)


def check_idle_cpu(game, seconds=2.0):
    """While the program only waits (for players, or on silent connections), it sleeps: over a
    window of waiting its CPU time stays well under the wall time. A loose bound that a loaded
    machine passes; a busy loop takes the whole window."""
    before, start = game.cpu_seconds(), time.time()
    time.sleep(seconds)
    used, wall = game.cpu_seconds() - before, time.time() - start
    print("%s: %.2f s of CPU over %.2f s of waiting" % (game.name, used, wall), flush=True)
    if game.alive() and used > 0.5 * wall:
        fail("%s used %.2f s of CPU in %.2f s of waiting" % (game.name, used, wall))


def report_resources(host):
    wall = time.time() - host.started
    print("host: peak %d kB, CPU %.1f s over %.1f s, log %d bytes" %
          (host.peak_rss_kb, getattr(host, "cpu", 0.0), wall, len(host.text("halcy.out"))), flush=True)


def setup(root, port, session, host_extra=None, host_slot=0, prepare=None):
    host = Game(root, "host", port, session, "host", host_slot, host_extra, prepare)
    if not wait_listening(port):
        fail("the host does not listen")
    return host


def case_acting(root, port, session):
    host = setup(root, port, session)
    raider = open_raw(port)
    if not raider.join():
        fail("the raw machine could not join during set-up")
    # Slot 0 is the host's: the claim is refused and the claimant told.
    claim = message(MPP_REQUEST_RACE, words={28: 0}, texts={32: b"raider"})
    raider.data(claim)
    refused = raider.wait_for(lambda f: f[0] == F_DATA and len(f[3]) == 144 and
                              struct.unpack_from("<i", f[3], 0)[0] == MPP_REQUEST_RACE and
                              struct.unpack_from("<i", f[3], 44)[0] != 0)
    if not refused:
        fail("a claim of the host's slot was not refused to its claimant")
    check_idle_cpu(host)
    join = Game(root, "join", port, session, "join", 1)
    started = raider.wait_for(lambda f: f[0] == F_DATA and struct.unpack_from("<i", f[3], 0)[0] == MPP_START_GAME)
    if not started:
        fail("the raw machine never saw the start")
    # Acting for races it does not play, and what only the host may send.
    for _ in range(6):
        raider.data(message(MPP_END_TURN))
    for unit in range(1, 80):
        raider.data(message(MPP_DISBAND, words={104: unit}))
        raider.data(message(MPP_MOVE_UNIT, words={104: unit, 28: 0}))
    raider.data(message(MPP_PURCHASE, words={28: 0, 32: 1, 44: -1, 48: 10}))
    raider.data(message(MPP_GOTO_GROUND, words={44: 0}))
    raider.data(message(MPP_REQUEST_RACE, words={28: 0}, texts={32: b"raider"}))
    raider.data(message(MPP_SAVE_GAME, words={28: 2}, texts={56: b"HIJACK"}))
    raider.data(message(MPP_GAME_PARAMS, words={28: 0, 32: 1}))
    raider.data(message(MPP_WAR_SETUP))
    raider.data(message(MPP_START_GAME, texts={28: b"x"}))
    # A message for one machine alone, past the host.
    raider.data(message(MPP_DISBAND, words={104: 1}), to=1)
    keep = threading.Event()

    def keep_reading():
        while not keep.is_set():
            raider.keep_heard()
            if raider.read_frame(0.2) is None:
                time.sleep(0.05)

    reader = threading.Thread(target=keep_reading, daemon=True)
    reader.start()
    wait_all([host, join])
    keep.set()
    raider.close()
    check_in_step([host, join])
    check_host_health(host)
    for g in (host, join):
        if os.path.exists(os.path.join(g.folder, "save", "game2.sav")):
            fail("%s saved the game a client asked for" % g.name)
    if "message dropped" not in host.text("halcy.out"):
        fail("the host logged no dropped message")


def case_flood(root, port, session):
    host = setup(root, port, session)
    flooder = open_raw(port)
    if not flooder.join():
        fail("the flooding machine could not join")
    join = Game(root, "join", port, session, "join", 1)
    flooder.wait_for(lambda f: f[0] == F_DATA and struct.unpack_from("<i", f[3], 0)[0] == MPP_START_GAME)
    # Every claim in the game is refused to its claimant: the answers pile up unread.
    claim = frame(F_DATA, flooder.id, 0, message(MPP_REQUEST_RACE, words={28: 0}, texts={32: b"flood"}))
    flooder.sock.setblocking(False)
    sent = 0
    end = test_end()
    dropped = False
    pending = b""
    while time.time() < end and sent < 40000:
        if not pending:
            pending = claim * 200
        try:
            n = flooder.sock.send(pending)
            pending = pending[n:]
            if not pending:
                sent += 200
        except BlockingIOError:
            time.sleep(0.005)
        except OSError:
            dropped = True
            break
        host.sample()
    if not dropped:
        # The host may have closed it without the flooder's send failing yet.
        time.sleep(0.5)
        try:
            flooder.sock.send(claim)
            flooder.sock.send(claim)
        except OSError:
            dropped = True
    flooder.close()
    wait_all([host, join])
    if not dropped and "the host drops the machine" not in host.text("halcy.out"):
        fail("the host kept a machine that read nothing (%d claims sent)" % sent)
    check_in_step([host, join])
    check_host_health(host)


def case_slow(root, port, session):
    host = setup(root, port, session)
    stop = threading.Event()
    socks = []
    for _ in range(16):
        try:
            socks.append(socket.create_connection(("127.0.0.1", port), timeout=2))
        except OSError:
            pass

    def trickle():
        while not stop.is_set():
            for s in list(socks):
                try:
                    s.send(b"\x20")
                except OSError:
                    socks.remove(s)
                    # As soon as one is dropped another takes its place.
                    try:
                        socks.append(socket.create_connection(("127.0.0.1", port), timeout=2))
                    except OSError:
                        pass
            stop.wait(0.5)

    t = threading.Thread(target=trickle, daemon=True)
    t.start()
    # The host waits for a player while the connections trickle: it must sleep meanwhile.
    check_idle_cpu(host)
    join = Game(root, "join", port, session, "join", 1)
    wait_all([host, join])
    stop.set()
    t.join(2)
    for s in socks:
        s.close()
    check_in_step([host, join])
    check_host_health(host)


def case_kill(root, port, session):
    # Turns enough that the joined program is still playing when it is killed: a battle of few
    # turns can be over between two looks at its trace.
    host = setup(root, port, session, {"HALCY_NET_TURNS": "20"})
    join = Game(root, "join", port, session, "join", 1, {"HALCY_NET_TURNS": "20"})
    end = test_end()
    while time.time() < end and len(join.trace()) < 3 and join.alive():
        time.sleep(0.005)
    if not join.alive():
        fail("the joined program ended before it could be killed (%d ends of turn)" % len(join.trace()))
    join.kill()
    wait_all([host])
    check_host_health(host)
    if "left the game" not in host.text("halcy.out"):
        fail("the host did not log the departed player")
    if len(host.trace()) < 4:
        fail("the host did not play on after the player left (%d ends of turn)" % len(host.trace()))


def kill_when(root, port, session, hold, computer=False, turns="8"):
    """The joined program holds its turn of the kind `hold` and is killed there (SIGKILL); the
    host logs the departure once, plays on against the computer and ends by itself."""
    extra = {"HALCY_NET_TURNS": turns}
    if computer:
        host = setup(root, port, session, dict(extra, HALCY_NET_COMPUTER="0"), host_slot=-1)
    else:
        host = setup(root, port, session, extra)
    join = Game(root, "join", port, session, "join", 1, dict(extra, HALCY_NET_TEST_HOLD=hold))
    end = test_end()
    killed_at = None
    while time.time() < end and join.alive() and host.alive():
        if "held for the test" in join.text("halcy.out"):
            join.kill()
            killed_at = len(host.trace())
            break
        time.sleep(0.005)
    if killed_at is None:
        fail("the joined program never reached the point to kill it")
        join.stop()
    wait_all([host])
    check_host_health(host)
    if killed_at is not None:
        log = host.text("halcy.out")
        told = log.count("left the game; the computer plays the side")
        if told != 1:
            fail("the host logged the departed player %d times" % told)
        if len(host.trace()) < killed_at + 2:
            fail("the host did not play on after the player left (%d ends of turn, %d at the kill)" %
                 (len(host.trace()), killed_at))
        check_last_turn(host)


def check_last_turn(game):
    """The space turn in which the program says its battle ended is the one of its last end of turn."""
    log, trace = game.text("halcy.out"), game.trace()
    marker = "net script: the battle ended in space turn "
    if marker in log and trace:
        said = int(log.split(marker)[1].split()[0])
        last = int(trace[-1].split("space turn ")[1].split(",")[0])
        if said != last:
            fail("%s said the battle ended in space turn %d, its last end of turn was in space turn %d" %
                 (game.name, said, last))


def case_kill_turn(root, port, session):
    """Killed in its own space turn, against a human host."""
    kill_when(root, port, session, "space")


def case_kill_ground(root, port, session):
    """Killed in its own ground turn of a ground war, against a computer on the host."""
    kill_when(root, port, session, "ground", computer=True, turns="12")


def ids_seen(raw):
    """The players that the host announced to a raw machine (from its welcome and later news)."""
    ids = set()
    for kind, sender, to, payload in raw.frames:
        if kind == F_WELCOME and len(payload) >= 68:
            (count,) = struct.unpack_from("<I", payload, 64)
            for i in range(count):
                if 68 + i * 44 + 4 <= len(payload):
                    ids.add(struct.unpack_from("<I", payload, 68 + i * 44)[0])
        elif kind == F_ADDED and len(payload) >= 4:
            ids.add(struct.unpack_from("<I", payload, 0)[0])
    return ids


def dropped_by_host(raw, host):
    """Whether the host ends the raw machine's connection before the test's end, while it plays on
    (what the machine is sent meanwhile is read and thrown away)."""
    end = test_end()
    while time.time() < end and host.alive():
        raw.read_frame(0.2)
        if raw.ended:
            return host.alive()
    return False


def repeated_lines(game, limit):
    """The log lines of a program, other than the one per message received and the music's track
    changes (which follow the course of the game: a long ground war between a computer and the
    program's player changes them at each of its turns), that repeat more than `limit` times."""
    lines = [l for l in game.text("halcy.out").splitlines()
             if not l.startswith("MPP_check_messages: got message!") and not l.startswith("play_track ")]
    return sorted({l for l in set(lines) if lines.count(l) > limit})


def case_log_flood(root, port, session):
    # Turns enough that the game still runs when the messages come.
    # The host waits for the machines that take part (itself and the joined player): the raw
    # machines, which claim nothing, are in the session before the joined player starts.
    host = setup(root, port, session, {"HALCY_NET_TURNS": "40", "HALCY_NET_MACHINES": "2"})
    raiders = []
    for _ in range(3):
        r = open_raw(port)
        if not r.join():
            fail("a raw machine could not join")
        raiders.append(r)
    join = Game(root, "join", port, session, "join", 1, {"HALCY_NET_TURNS": "100"})
    # The bursts are ready before the game starts (a battle of the scripted programs is over in
    # moments): the host's and the joined player's ids come with the news of their players.
    own = {r.id for r in raiders}
    for r in raiders:
        r.wait_for(lambda f: len(ids_seen(r) - own) >= 2)
    players = set()
    for r in raiders:
        players |= ids_seen(r)
    players -= own
    host_id = min(players) if players else 1
    join_ids = sorted(players - {host_id})
    if not join_ids:
        fail("the raw machines did not learn the joined player")
        join_ids = [host_id + 1]
    # Each machine sends thousands: a difference report to every player, an end of turn to the
    # joined player alone.
    bursts = []
    for r in raiders:
        burst = []
        for i in range(1500):
            burst.append(frame(F_DATA, r.id, 0, message(MPP_DESYNC, words={28: -1, 32: i % 7, 36: i})))
            burst.append(frame(F_DATA, r.id, join_ids[0], message(MPP_END_TURN, words={112: i, 116: 1})))
        bursts.append(b"".join(burst))
    for r in raiders:
        if not r.wait_for(lambda f: f[0] == F_DATA and struct.unpack_from("<i", f[3], 0)[0] == MPP_START_GAME):
            fail("a raw machine never saw the start")
    senders = [threading.Thread(target=r.send, args=(b,), daemon=True) for r, b in zip(raiders, bursts)]
    for t in senders:
        t.start()
    for t in senders:
        t.join(15)
    for r in raiders:
        if not dropped_by_host(r, host):
            fail("the host kept a machine that sent thousands of messages it may not send")
        r.close()
    wait_all([host, join])
    check_in_step([host, join], reported=True)
    check_host_health(host)
    for g in (host, join):
        size = len(g.text("halcy.out"))
        print("%s: log %d bytes" % (g.name, size), flush=True)
        if size > 250000:
            fail("%s's log grew to %d bytes" % (g.name, size))
        lines = repeated_lines(g, 30)
        if lines:
            fail("%s wrote %d lines again and again, e.g. %s" % (g.name, len(lines), lines[0]))


def case_false_checksum(root, port, session):
    # Between the host and the raw machine alone the host's world stands.
    host = setup(root, port, session, {"HALCY_NET_TURNS": "8", "HALCY_NET_MACHINES": "3"})
    raider = open_raw(port)
    if not raider.join():
        fail("the raw machine could not join")
        return
    watch = Game(root, "watch", port, session, "join", -1, {"HALCY_NET_TURNS": "8"})
    # The host's answer to a claim of its own slot carries its build's version text.
    raider.data(message(MPP_REQUEST_RACE, words={28: 0}, texts={32: b"raider"}))
    refused = raider.wait_for(lambda f: f[0] == F_DATA and len(f[3]) == 144 and
                              struct.unpack_from("<i", f[3], 0)[0] == MPP_REQUEST_RACE)
    version = refused[3][112:133].split(b"\0")[0] if refused else b""
    raider.data(message(MPP_REQUEST_RACE, words={28: 1}, texts={32: b"raider", 112: version}))
    if not raider.wait_for(lambda f: f[0] == F_DATA and struct.unpack_from("<i", f[3], 0)[0] == MPP_START_GAME):
        fail("the game did not start with the raw machine's race")
    # At every end of the host's turn the raw machine ends its own, saying a false checksum.
    ends = 0
    dropped = False
    end = test_end()
    while time.time() < end and host.alive():
        f = raider.wait_for(lambda f: f[0] == F_DATA and struct.unpack_from("<i", f[3], 0)[0] == MPP_END_TURN, 2)
        if raider.ended:
            dropped = host.alive()
            break
        if f:
            ends += 1
            raider.data(message(MPP_END_TURN, words={112: 777 + ends, 116: 1}))
    raider.close()
    wait_all([host, watch])
    check_host_health(host)
    log = host.text("halcy.out")
    if not dropped or "the host drops it" not in log:
        fail("the host did not drop the machine it told to leave (%d ends of turn sent)" % ends)
    for text in ("The games differ", "left the game; the computer plays the side"):
        if log.count(text) != 1:
            fail("the host logged \"%s\" %d times" % (text, log.count(text)))
    for g in (host, watch):
        if len(g.trace()) < 6:
            fail("%s did not play on after the host dropped the machine (%d ends of turn)" % (g.name, len(g.trace())))
        if "network game ends" in g.text("halcy.out") or "This game differs" in g.text("halcy.out"):
            fail("%s left the network game for the raw machine's checksum" % g.name)


def case_forged_replies(root, port, session):
    # The host waits for the machines that take part (itself and the joined player): the forging
    # machine, which claims nothing, is in the session before the joined player starts.
    host = setup(root, port, session, {"HALCY_NET_TURNS": "6", "HALCY_NET_MACHINES": "2"})
    forger = open_raw(port)
    if not forger.join():
        fail("the forging machine could not join")
    join = Game(root, "join", port, session, "join", 1, {"HALCY_NET_TURNS": "6"})
    if not forger.wait_for(lambda f: f[0] == F_DATA and struct.unpack_from("<i", f[3], 0)[0] == MPP_START_GAME):
        fail("the forging machine never saw the start")
    host_id = next((f[1] for f in forger.frames if f[0] == F_WELCOME), 1)
    forged = 0
    end = test_end()
    while time.time() < end and (host.alive() or join.alive()):
        forger.keep_heard()
        f = forger.read_frame(0.5)
        if forger.ended:
            break
        if not f or f[0] != F_DATA or len(f[3]) != 144 or f[1] == host_id:
            continue
        kind = struct.unpack_from("<i", f[3], 0)[0]
        if kind in (MPP_REPLY, MPP_DESYNC, MPP_REQUEST_RACE):
            continue
        # The joined player's own message back to it, and to the host, as a reply that differs.
        m = bytearray(f[3])
        struct.pack_into("<i", m, 0, MPP_REPLY)
        struct.pack_into("<i", m, 24, struct.unpack_from("<i", m, 24)[0] + 1)
        forger.data(bytes(m), to=f[1])
        forger.data(bytes(m), to=host_id)
        forged += 1
    forger.close()
    wait_all([host, join])
    print("forged %d replies" % forged, flush=True)
    if forged == 0:
        fail("the forging machine saw no message of the joined player")
    check_in_step([host, join])
    check_host_health(host)
    for g in (host, join):
        log = g.text("halcy.out")
        if "MPP desync" in log:
            fail("%s took a forged reply for a difference" % g.name)


def case_host_desync(root, port, session):
    # The host closes the joined machines' connections (what they still send then goes nowhere, and
    # is no fault).
    turns = {"HALCY_NET_TURNS": "10"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_RACES="3", HALCY_NET_MACHINES="3",
                                           HALCY_NET_TEST_DESYNC="2"))
    first = Game(root, "join", port, session, "join", 1, turns)
    second = Game(root, "second", port, session, "join", 2, turns)
    wait_all([host, first, second], deadline=90)
    check_host_health(host)
    if "differs from every other player's machine's: the host drops them all" not in host.text("halcy.out"):
        fail("the host did not find its world differing from both joined players'")
    told_host_stands(host, [first, second], dropped=2, all_differ=True)


def case_host_parts(root, port, session):
    turns = {"HALCY_NET_TURNS": "10"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_RACES="5", HALCY_NET_MACHINES="5",
                                           HALCY_NET_COMPUTER="4", HALCY_NET_TEST_DESYNC="2:computer"))
    joined = [Game(root, "join%d" % slot, port, session, "join", slot, turns) for slot in (1, 2, 3)]
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host] + joined + [watch], deadline=90)
    check_host_health(host)
    # The difference showed first in the answers to the host's move, not at an end of turn, and
    # the host weighed all three players' answers before it decided.
    log = host.text("halcy.out")
    if not re.search(r"MPP desync: at the answer to message \d+ of .* differs from every other player's machine's: "
                     r"the host drops them all", log):
        fail("the host's difference did not show first in the three players' answers to its move")
    told_host_stands(host, joined + [watch], dropped=3, all_differ=True)


def case_watch_parts(root, port, session):
    turns = {"HALCY_NET_TURNS": "8"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, dict(turns, HALCY_NET_TEST_DESYNC="2"))
    wait_all([host, join, watch], deadline=60)
    check_host_health(host)
    log = watch.text("halcy.out")
    if "This game differs from the host's: it goes on against computer players." not in log:
        fail("the watcher whose world differs was not told")
    if "net script: the network game ended" not in log:
        fail("the watcher whose world differs played on as if in step")
    if "message dropped" in log:
        fail("the watcher played on dropping messages")
    check_in_step([host, join], minimum=12)
    for g in (host, join):
        text = g.text("halcy.out")
        if "net script: 8 space turns played" not in text and "the battle ended" not in text:
            fail("%s did not play to its end" % g.name)
        if "the host drops it" in text or "differs from the host's" in text:
            fail("%s dropped or left for the watcher's difference" % g.name)


def case_silent(root, port, session):
    turns = {"HALCY_NET_TURNS": "160"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_RACES="3", HALCY_NET_MACHINES="3"))
    join = Game(root, "join", port, session, "join", 1, turns)
    silent = Game(root, "silent", port, session, "join", 2, dict(turns, HALCY_NET_TEST_SILENT="1"))
    started = time.time()
    dropped_at = None
    end = test_end()
    while time.time() < end and host.alive():
        if dropped_at is None and "owes an answer older than 15 s: the host drops it" in host.text("halcy.out"):
            dropped_at = time.time() - started
        time.sleep(0.05)
    wait_all([host, join, silent], deadline=60)
    check_host_health(host)
    host_log = host.text("halcy.out")
    if dropped_at is None and "owes an answer older than 15 s: the host drops it" not in host_log:
        fail("the host kept the machine that answers nothing")
    print("silent machine dropped after %s s" % ("%.1f" % dropped_at if dropped_at is not None else "?"), flush=True)
    if host_log.count("left the game; the computer plays the side") != 1:
        fail("the silent machine's side did not go to the computer once")
    for line in host_log.splitlines():
        if "messages it may not send" in line or "more messages than its ring holds" in line:
            fail("the host counted an honest machine: " + line)
    for text in ("messages it may not send", "the host drops it", "This game differs"):
        if text in join.text("halcy.out"):
            fail("the honest player's log says \"%s\"" % text)
    # The game went on after the drop: the host and the honest player in step to their end.
    check_in_step([host, join], minimum=300)
    for g in (host, join):
        text = g.text("halcy.out")
        if "net script: 160 space turns played" not in text and "the battle ended" not in text:
            fail("%s did not play to its end" % g.name)
    if "net script: the network game ended" not in silent.text("halcy.out"):
        fail("the silent program was not cut off")


def case_rejoin(root, port, session):
    """A departed player's program started again, once as it was and once on the game saved in space
    turn 2 (which reconnects): the host refuses each, and each says why and ends at once."""
    turns = {"HALCY_NET_TURNS": "8"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_RACES="2", HALCY_NET_TEST_HOLD="space",
                                           HALCY_NET_SAVE_TURN="2"))
    join = Game(root, "join", port, session, "join", 1, turns)
    end = test_end()
    saved = lambda: "the network save into game3.sav done" in join.text("halcy.out")
    while time.time() < end and host.alive() and not ("held for the test" in host.text("halcy.out") and saved()):
        time.sleep(0.02)
    if "held for the test" not in host.text("halcy.out") or not saved():
        fail("the host never held its turn after the save")
    join.kill()
    end = test_end()
    while time.time() < end and "left the game" not in host.text("halcy.out"):
        time.sleep(0.02)
    refusal = "the host refused the join: The game has begun: the host takes no more players."
    for again in (turns, dict(turns, HALCY_NET_LOAD="3")):
        back = Game(root, "join", port, session, "join", 1, again, again=True)
        # It ends at once; a reconnection that went on searching (two minutes) would say so first.
        end = test_end()
        while time.time() < end and back.alive() and "MPP reconnect: no session" not in back.text("halcy.out"):
            time.sleep(0.05)
        alive = back.alive()
        back.stop()
        log = back.text("halcy.out")
        how = "on the save" if "HALCY_NET_LOAD" in again else "as it was"
        if alive:
            fail("the program that came back %s did not end" % how)
        if "MPP: " + refusal not in log:
            fail("the program that came back %s was not told why the host refused it" % how)
        if "HALCY_NET_LOAD" in again and ("MPP reconnect: " + refusal not in log or "MPP reconnect: no session" in log):
            fail("the reconnection did not say at once that the host refused it")
    host.stop()
    if "left the game; the computer plays the side" not in host.text("halcy.out"):
        fail("the host did not give the departed player's side to the computer")


def case_watcher_build(root, port, session):
    turns = {"HALCY_NET_TURNS": "8"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    join = Game(root, "join", port, session, "join", 1, turns)
    # A machine of another build that would watch: the host refuses it at its join and drops it.
    other = open_raw(port)
    if not other.join():
        fail("the watching machine of another build could not join")
    other.data(message(MPP_REQUEST_RACE, words={28: -1}, texts={32: b"watcher", 112: b"halcyra 0 other"}))
    refused = other.wait_for(lambda f: f[0] == F_DATA and len(f[3]) == 144 and
                             struct.unpack_from("<i", f[3], 0)[0] == MPP_REQUEST_RACE and
                             struct.unpack_from("<i", f[3], 28)[0] == -1 and
                             struct.unpack_from("<i", f[3], 44)[0] == 3)
    if not refused:
        fail("the host did not refuse a watching machine of another build")
    if not dropped_by_host(other, host):
        fail("the host kept a watching machine of another build")
    other.close()
    # A watcher of this build takes the third place, and the game is played to its end in step.
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=60)
    check_in_step([host, join, watch], minimum=6)
    check_host_health(host)
    if "watches the game" not in host.text("halcy.out"):
        fail("the host did not check the build of the watcher of this build")
    if "message dropped" in watch.text("halcy.out"):
        fail("the watcher dropped messages of the game")


def without_small_war_maps(folder):
    """The game folder loses the maps of the smallest wars: such a war cannot be built."""
    maps = os.path.join(folder, "maps")
    for name in os.listdir(maps):
        if name.startswith("warsmal"):
            shutil.rmtree(os.path.join(maps, name), ignore_errors=True)


def case_war_fails(root, port, session):
    """A war that cannot be built on any machine: each stays on its set-up screen with the reason,
    and no machine plays a turn without a world."""
    turns = {"HALCY_NET_TURNS": "4"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_RACES="2"),
                 prepare=without_small_war_maps)
    join = Game(root, "join", port, session, "join", 1, turns, prepare=without_small_war_maps)
    # A map file that cannot be opened is reported (293) with its name, on each machine.
    expect_report("host", 293)
    expect_report("join", 293)
    wait_all([host, join], deadline=40)
    check_host_health(host)
    for g in (host, join):
        log = g.text("halcy.out")
        # The reason names the file that is missing.
        if "start_war: cannot read maps\\warsmal" not in log:
            fail("%s did not say why the war could not be built" % g.name)
        if "net script: the war did not start" not in log:
            fail("%s went on as if the war had started" % g.name)
        if g.trace():
            fail("%s played %d turns without a world" % (g.name, len(g.trace())))
        if g.proc.returncode != 0:
            fail("%s did not end by itself (code %s)" % (g.name, g.proc.returncode))


def case_window(root, port, session):
    """A host in a window (on a virtual display) and a headless join play twelve space turns in
    step; both end there and say so."""
    turns = {"HALCY_NET_TURNS": "12"}
    host = setup(root, port, session, dict(turns, HALCY_TEST_WINDOW="1"))
    join = Game(root, "join", port, session, "join", 1, turns)
    wait_all([host, join], deadline=90)
    check_in_step([host, join], minimum=24)
    check_host_health(host)
    for g in (host, join):
        if "net script: 12 space turns played" not in g.text("halcy.out"):
            fail("%s ended without playing its turns (code %s)" % (g.name, g.proc.returncode))


def case_war(root, port, session):
    """A war of three races: the host plays a computer side, and two joined programs play one race
    each; every machine stays in step to the battle's end (or the set turn)."""
    turns = {"HALCY_NET_TURNS": "10"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_COMPUTER="0", HALCY_NET_RACES="3",
                                           HALCY_NET_MACHINES="3"), host_slot=-1)
    first = Game(root, "join", port, session, "join", 1, turns)
    second = Game(root, "second", port, session, "join", 2, turns)
    wait_all([host, first, second], deadline=90)
    check_in_step([host, first, second], minimum=9)
    check_host_health(host)
    for g in (host, first, second):
        log = g.text("halcy.out")
        if "the battle ended" not in log and "space turns played" not in log:
            fail("%s did not end with the battle or its turns" % g.name)
    players = {l.split(", player ")[1].split(",")[0] for l in host.trace()}
    if len(players) < 3:
        fail("fewer than three players ended turns: %s" % sorted(players))


def case_short_of_races(root, port, session):
    """A war of four races with only two machines and the computer's slot to hold them: the set-up
    cannot start, and the host's log says what it waits for, with what it has, as machines come; the
    joined machine says that it waits for the host's start. Nobody plays a turn."""
    turns = {"HALCY_NET_TURNS": "4"}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_COMPUTER="1", HALCY_NET_RACES="4",
                                           HALCY_NET_MACHINES="2"))
    said = "net script: the war starts when 4 race slots are held and 2 machines take part: "
    alone, joined = said + "2 slots are held (1 by the computer), machines taking part: 1", \
        said + "3 slots are held (1 by the computer), machines taking part: 2"
    if not sp.wait_for(lambda: alone in host.text("halcy.out"), sp.time_left(), [host.proc]):
        fail("the host alone did not say what it waits for:\n" + host.text("halcy.out")[-1500:])
    join = Game(root, "join", port, session, "join", 2, turns)
    if not sp.wait_for(lambda: joined in host.text("halcy.out"), sp.time_left(), [host.proc, join.proc]):
        fail("the host did not say what it waits for once the second machine came:\n" +
             host.text("halcy.out")[-1500:])
    if not sp.wait_for(lambda: "net script: waiting for the host to start the game" in join.text("halcy.out"),
                       sp.time_left(), [join.proc]):
        fail("the joined machine did not say what it waits for")
    for g in (host, join):
        if not g.alive():
            fail("%s ended while the set-up waited (code %s)" % (g.name, g.proc.returncode))
        if g.trace():
            fail("%s played a turn of a war that never started" % g.name)
    sp.stop(host.proc, join.proc)


def case_three(root, port, session):
    turns = {"HALCY_NET_TURNS": "99"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=55)
    check_in_step([host, join, watch], minimum=6)
    check_host_health(host)
    for g in (host, join, watch):
        if "the battle ended" not in g.text("halcy.out"):
            fail("%s did not end with the battle" % g.name)


def case_computer(root, port, session):
    """A host that plays the computer side, a joined player and a watching third program."""
    turns = {"HALCY_NET_TURNS": "99"}
    host = setup(root, port, session, dict(turns, HALCY_NET_COMPUTER="0", HALCY_NET_MACHINES="3"), host_slot=-1)
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=55)
    check_in_step([host, join, watch], minimum=6)
    check_host_health(host)


ALL_DIFFER = "The game of every other machine differs from this one: they all leave, and the game goes on " \
    "against computer players."


def told_host_stands(host, leavers, dropped=1, all_differ=False):
    """The host's world stood: the host dropped each of `dropped` players once and played on, and each
    machine in `leavers` was told that its game differs from the host's and went on alone. The host's
    player was told of each machine that differs, or with `all_differ` (every other player's machine
    differed), once that they all leave and the game goes on against computer players."""
    host_log = host.text("halcy.out")
    told = {"The games differ": 0 if all_differ else dropped, ALL_DIFFER: 1 if all_differ else 0,
            "left the game; the computer plays the side": dropped}
    for text, times in told.items():
        if host_log.count(text) != times:
            fail("the host logged \"%s\" %d times" % (text, host_log.count(text)))
    if "net script: the network game ended" in host_log:
        fail("the network game ended on the host")
    for g in leavers:
        log = g.text("halcy.out")
        if "This game differs from the host's: it goes on against computer players." not in log:
            fail("%s was not told that its game differs from the host's" % g.name)
        if "net script: the network game ended" not in log:
            fail("%s played on as if in step" % g.name)


def case_desync(root, port, session):
    # The host closes the joined machine's connection (what it still sends then goes nowhere, and is
    # no fault).
    host = setup(root, port, session, {"HALCY_NET_TURNS": "4"})
    join = Game(root, "join", port, session, "join", 1, {"HALCY_NET_TEST_DESYNC": "2", "HALCY_NET_TURNS": "4"})
    wait_all([host, join])
    found = [g.name for g in (host, join) if "MPP desync: the world differs" in g.text("halcy.out")]
    if not found:
        fail("the changed world was not found at the next end of turn")
    told_host_stands(host, [join])
    check_host_health(host)


def case_host_watched(root, port, session):
    # The host closes the joined machine's connection, and the watcher leaves (what they still send
    # then goes nowhere, and is no fault).
    turns = {"HALCY_NET_TURNS": "6"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3", HALCY_NET_TEST_DESYNC="2"))
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=60)
    check_host_health(host)
    told_host_stands(host, [join, watch])


# The bounds of the flood cases: what a program's log may grow by, and the host's peak resident
# memory (VmHWM) over its size when the game started. The sanitizer build keeps freed memory aside
# and pads every block: its memory bound is scaled (HALCY_TEST_MEMORY_SCALE).
FLOOD_SECONDS = 6.0
FLOOD_LOG_GROWTH = 150000
FLOOD_MEMORY_GROWTH_KB = 32000 * float(os.environ.get("HALCY_TEST_MEMORY_SCALE", "1"))
MPP_NULL_MSG, MPP_CHAT, MPP_START_WAR = 9, 22, 31


def status_kb(game, field):
    try:
        with open("/proc/%d/status" % game.proc.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def log_size(game):
    try:
        return os.path.getsize(os.path.join(game.folder, "log", "halcy.out"))
    except OSError:
        return 0


def await_start(raws, kind=MPP_START_GAME):
    for r in raws:
        if not r.wait_for(lambda f: f[0] == F_DATA and len(f[3]) == 144 and
                          struct.unpack_from("<i", f[3], 0)[0] == kind):
            fail("a raw machine never saw the start")


def flood(raws, games, burst_of):
    """Each raw machine sends a burst every 10 ms until the host drops it or the test's time is out;
    the programs are sampled meanwhile. Returns, per raw machine, the seconds until it was dropped
    (None: never); a note says when that took longer than FLOOD_SECONDS (a quiet machine's time)."""
    bursts = [burst_of(r) for r in raws]
    for r in raws:
        r.sock.setblocking(False)
    dropped = [None] * len(raws)
    start = time.time()
    end = test_end()
    while time.time() < end and any(d is None for d in dropped):
        for i, r in enumerate(raws):
            if dropped[i] is not None:
                continue
            try:
                r.sock.send(bursts[i])
            except BlockingIOError:
                pass
            except OSError:
                dropped[i] = time.time() - start
                continue
            # What the host sends it is read and thrown away; the end of the stream is the drop.
            try:
                while True:
                    chunk = r.sock.recv(65536)
                    if not chunk:
                        dropped[i] = time.time() - start
                        break
            except BlockingIOError:
                pass
            except OSError:
                dropped[i] = time.time() - start
        for g in games:
            g.sample()
        time.sleep(0.01)
    for r in raws:
        r.close()
    if any(d is None or d > FLOOD_SECONDS * TIME_SCALE for d in dropped):
        print("note: the flooding machines were dropped after %s s (within %.0f s on a quiet machine)" %
              (dropped, FLOOD_SECONDS * TIME_SCALE), flush=True)
    return dropped


def check_flood(games, host, host_rss_start, logs_start, dropped, honest_minimum):
    for i, d in enumerate(dropped):
        if d is None:
            fail("the host kept flooding machine %d for the whole flood" % i)
        else:
            print("flooding machine %d dropped after %.2f s" % (i, d), flush=True)
    for g in games:
        grown = log_size(g) - logs_start[g.name]
        print("%s: log grew %d bytes during the flood" % (g.name, grown), flush=True)
        if grown > FLOOD_LOG_GROWTH:
            fail("%s's log grew %d bytes during the flood (bound %d)" % (g.name, grown, FLOOD_LOG_GROWTH))
        lines = repeated_lines(g, 30)
        if lines:
            fail("%s wrote %d lines again and again, e.g. %s" % (g.name, len(lines), lines[0]))
    grown_kb = host.peak_rss_kb - host_rss_start
    print("host: peak %d kB, %d kB over its size at the start (bound %d kB)" %
          (host.peak_rss_kb, grown_kb, FLOOD_MEMORY_GROWTH_KB), flush=True)
    if grown_kb > FLOOD_MEMORY_GROWTH_KB:
        fail("the host's memory grew by %d kB (bound %d kB)" % (grown_kb, FLOOD_MEMORY_GROWTH_KB))
    check_in_step(games, minimum=honest_minimum)
    check_host_health(host)


def no_race_flood(root, port, session, burst_of):
    """A host, a joined player and a watcher; three machines that join and claim no race flood
    once the game starts."""
    turns = {"HALCY_NET_TURNS": "30"}
    # The raw machines claim nothing: the host waits for itself, the joined player and the watcher.
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    raws = []
    for _ in range(3):
        r = open_raw(port)
        if not r.join():
            fail("a raw machine could not join")
        raws.append(r)
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    games = [host, join, watch]
    await_start(raws)
    host_rss_start = status_kb(host, "VmRSS")
    logs_start = {g.name: log_size(g) for g in games}
    dropped = flood(raws, games, burst_of)
    wait_all(games, deadline=90)
    check_flood(games, host, host_rss_start, logs_start, dropped, 20)


def case_null_flood(root, port, session):
    no_race_flood(root, port, session,
                  lambda r: b"".join(frame(F_DATA, r.id, 0, message(MPP_NULL_MSG, words={16: 1 + i}))
                                     for i in range(100)))


def case_mix_flood(root, port, session):
    kinds = [35, 28, 1000, MPP_NULL_MSG]
    no_race_flood(root, port, session,
                  lambda r: b"".join(frame(F_DATA, r.id, 0, message(kinds[i % 4], words={16: 1 + i}))
                                     for i in range(100)))


def claim_slot(raw, slot):
    """The raw machine claims a race slot with this build's version text, which the host's refusal
    of a claim of its own slot carries."""
    raw.data(message(MPP_REQUEST_RACE, words={28: 0}, texts={32: b"raider"}))
    refused = raw.wait_for(lambda f: f[0] == F_DATA and len(f[3]) == 144 and
                           struct.unpack_from("<i", f[3], 0)[0] == MPP_REQUEST_RACE)
    version = refused[3][112:133].split(b"\0")[0] if refused else b""
    raw.data(message(MPP_REQUEST_RACE, words={28: slot}, texts={32: b"raider", 112: version}))


def case_chat_flood(root, port, session):
    war = raw_player_war(root, port, session, turns="12")
    if not war:
        return
    games, raw = war
    host, join, watch = games
    host_rss_start = status_kb(host, "VmRSS")
    logs_start = {g.name: log_size(g) for g in games}
    # Race 2 (slot 2 of the war) to every other race, six lines every 10 ms.
    line = lambda to, i: message(MPP_CHAT, words={28: 2, 32: to}, texts={56: b"SPAM %d" % i})
    dropped = flood([raw], games, lambda r: b"".join(frame(F_DATA, r.id, 0, r.numbered(line(to, i)))
                                                     for i, to in enumerate((0, 1, 3, 4, 5, 6))))
    wait_all(games, deadline=90)
    check_flood(games, host, host_rss_start, logs_start, dropped, 9)
    for g in (host, join):
        shown = g.text("halcy.out").count("MPP chat: <<<")
        print("%s: %d chat lines logged" % (g.name, shown), flush=True)
        if shown > 20:
            fail("%s logged %d chat lines" % (g.name, shown))
        if "Chat from" not in g.text("halcy.out") and "MPP chat: <<<" not in g.text("halcy.out"):
            fail("%s was shown no line of the chat at all" % g.name)
    if "the host drops the machine" not in host.text("halcy.out"):
        fail("the host did not say it dropped the chatting machine")


def case_late_replies(root, port, session):
    war = raw_player_war(root, port, session, turns="12")
    if not war:
        return
    games, raw = war
    host = games[0]
    host_rss_start = status_kb(host, "VmRSS")
    logs_start = {g.name: log_size(g) for g in games}
    # Replies to the host alone whose spare word names the machine that left which they answer.
    never_given = 0x7FFF0000
    reply = lambda i: message(MPP_REPLY, words={4: i % 150, 8: i, 12: never_given})
    dropped = flood([raw], games, lambda r: b"".join(frame(F_DATA, r.id, r.host_id, reply(i)) for i in range(100)))
    wait_all(games, deadline=90)
    check_flood(games, host, host_rss_start, logs_start, dropped, 9)
    log = host.text("halcy.out")
    if "a reply to no message held of a machine that left" not in log:
        fail("the host did not say why it refused the replies")
    if "the host drops the machine" not in log:
        fail("the host did not say it dropped the machine that sent them")


def case_forger_slot(root, port, session):
    """A war of three races: the host, a joined player, a raw player of the third race, and a
    watcher. For every message of the joined player the raw player sends that player a reply that
    says another world (its map checksum plus one). The
    host finds each against its own answer: the forger is dropped and named, the joined player never
    sees a forged reply, reports nothing and plays on in step to the end."""
    war = raw_player_war(root, port, session)
    if not war:
        return
    games, forger = war
    host, join, watch = games
    host_id = forger.host_id
    forged = 0
    dropped = False
    end = test_end()
    while time.time() < end and host.alive():
        forger.keep_heard()
        f = forger.read_frame(0.5)
        if forger.ended:
            dropped = host.alive()
            break
        if not f or f[0] != F_DATA or len(f[3]) != 144:
            continue
        kind = struct.unpack_from("<i", f[3], 0)[0]
        if kind in (MPP_REPLY, MPP_DESYNC, MPP_REQUEST_RACE):
            continue
        if kind == MPP_END_TURN:
            # Its own turn ends when it comes (a turn that is not its own is refused): the game
            # goes on while the forger stays.
            forger.data(message(MPP_END_TURN))
        if f[1] == host_id:
            continue
        reply = bytearray(f[3])
        struct.pack_into("<i", reply, 0, MPP_REPLY)
        # The map checksum alone: an end of turn's world checksum stays the sender's own, so that
        # the end of turn's comparison finds nothing and only the reply itself tells.
        struct.pack_into("<i", reply, 24, struct.unpack_from("<i", reply, 24)[0] + 1)
        forger.data(bytes(reply), to=f[1])
        forged += 1
    forger.close()
    wait_all(games, deadline=90)
    print("forged %d replies" % forged, flush=True)
    if forged == 0:
        fail("the forging player saw no message of the joined player")
    host_log, join_log, watch_log = (g.text("halcy.out") for g in games)
    if not dropped:
        fail("the host kept the forging machine")
    named = "the reply of session player %d (" % forger.id
    if named not in host_log or host_log.count("differs from the host's: the host drops it") != 1:
        fail("the host did not name the forging machine once as the one that differs")
    for g, log in ((join, join_log), (watch, watch_log)):
        if "player differs from the host's: that machine leaves the game" not in log:
            fail("%s was not told whose game differs" % g.name)
        if "MPP desync" in log:
            fail("%s logged a difference" % g.name)
        if "The network game was lost" in log or "MPP: the session was lost" in log:
            fail("%s lost the network game" % g.name)
    if "left the game; the computer plays the side" not in join_log:
        fail("the forger's side did not go to the computer")
    # The honest machines play on in step to the end, the forger's side played by the host.
    traces = [g.trace() for g in games]
    n = min(len(t) for t in traces)
    if n < 6:
        fail("too few ends of turn: " + ", ".join("%s %d" % (g.name, len(t)) for g, t in zip(games, traces)))
    for g, t in zip(games[1:], traces[1:]):
        if t[:n] != traces[0][:n]:
            fail("%s's trace differs from the host's" % g.name)
    for g in games:
        if g.proc.returncode != 0:
            fail("%s did not end by itself (code %s)" % (g.name, g.proc.returncode))
    check_host_health(host)


class MoveRelay:
    """A relay between one program and the host: what the program sends passes on unchanged, but
    each of its moves is followed by `copies` copies of itself (by then a move to the hex where the
    unit stands); what the host sends passes back unchanged."""

    def __init__(self, host_port, copies=150):
        self.host_port = host_port
        self.copies = copies
        self.moves = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        self.listener.settimeout(0.2)
        while not self.stop.is_set():
            try:
                program, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                host = socket.create_connection(("127.0.0.1", self.host_port), timeout=5)
            except OSError:
                program.close()
                continue
            threading.Thread(target=self.relay, args=(program, host, self.copy_moves), daemon=True).start()
            threading.Thread(target=self.relay, args=(host, program, None), daemon=True).start()

    def copy_moves(self, data):
        """The whole frames of `data` with each move followed by its copies, and the unfinished rest."""
        out = b""
        while len(data) >= 4:
            (length,) = struct.unpack_from("<I", data, 0)
            if len(data) < 4 + length:
                break
            f, data = data[:4 + length], data[4 + length:]
            out += f
            if f[4] == F_DATA and length == 9 + 144 and struct.unpack_from("<i", f, 13)[0] == MPP_MOVE_UNIT:
                self.moves += 1
                out += f * self.copies
        return out, data

    def relay(self, source, sink, change):
        """Moves bytes from `source` to `sink` until either ends, through `change` where given."""
        rest = b""
        try:
            while not self.stop.is_set():
                chunk = source.recv(65536)
                if not chunk:
                    break
                if change:
                    chunk, rest = change(rest + chunk)
                sink.sendall(chunk)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.stop.set()
        self.listener.close()


def case_move_flood(root, port, session):
    turns = {"HALCY_NET_TURNS": "12"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    relay = MoveRelay(port)
    join = Game(root, "join", relay.port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    games = [host, watch]
    host_rss_start = 0
    end = test_end()
    while time.time() < end and host.alive() and not host.trace():
        time.sleep(0.02)
    host_rss_start = status_kb(host, "VmRSS")
    logs_start = {g.name: log_size(g) for g in games}
    wait_all([host, join, watch], deadline=90)
    relay.close()
    print("the relay copied %d moves" % relay.moves, flush=True)
    if relay.moves == 0:
        fail("the joined player made no move")
    log = host.text("halcy.out")
    # Each copy carries the number of the move it copies: the host refuses it as numbered out of
    # its machine's order before it would look where it goes.
    if "MPP: message dropped (MPP_MOVE_UNIT 7): a message numbered out of its machine's order" not in log:
        fail("the host did not refuse the copies of the moves")
    dropped = [0.0 if "messages it may not send: the host drops the machine" in log else None]
    check_flood(games, host, host_rss_start, logs_start, dropped, 9)
    if "left the game; the computer plays the side" not in log:
        fail("the host did not play on for the dropped player's side")


F_SETNAME = 10


class IdleMachine:
    """A machine that joins the session and makes no player, and keeps its connection with a ping
    every three seconds (a thread of its own); it counts how often the host dropped it."""

    def __init__(self, port, session_id):
        self.port, self.session_id = port, session_id
        self.drops = 0
        self.stop = threading.Event()
        self.sock = self.connect()
        self.thread = threading.Thread(target=self.keep, daemon=True)
        self.thread.start()

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        s.sendall(frame(F_HELLO, 0, 0, struct.pack("<II", MAGIC, PROTOCOL_VERSION) + APP +
                        struct.pack("<I", self.session_id)))
        return s

    def keep(self):
        while not self.stop.wait(3.0):
            try:
                self.sock.sendall(frame(F_PING, 0, 0))
                self.sock.settimeout(0.01)
                while self.sock.recv(65536):
                    pass
                self.drops += 1  # the end of the stream: the host closed it
                self.sock.close()
                self.sock = self.connect()
            except socket.timeout:
                pass
            except OSError:
                self.drops += 1
                try:
                    self.sock.close()
                    self.sock = self.connect()
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join(5)
        try:
            self.sock.close()
        except OSError:
            pass


def session_of(port):
    r = open_raw(port)
    r.send(frame(F_QUERY, 0, 0, struct.pack("<II", MAGIC, PROTOCOL_VERSION) + APP))
    info = r.read_frame()
    r.close()
    RAW_MACHINES.remove(r)
    return struct.unpack_from("<I", info[3], 0)[0] if info and info[0] == F_INFO else 0


def case_idle_joins(root, port, session):
    """Sixteen machines join the session, make no player and ping every three seconds, taking every
    connection the host keeps (a dropped one joins again): the joined player and the watcher still
    find the session, join and play in step with the host."""
    turns = {"HALCY_NET_TURNS": "8"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    session_id = session_of(port)
    idle = [IdleMachine(port, session_id) for _ in range(16)]
    time.sleep(0.5)
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=90)
    for m in idle:
        m.close()
    print("the idle machines were dropped %d times" % sum(m.drops for m in idle), flush=True)
    for g in (join, watch):
        if "no session to join" in g.text("halcy.out"):
            fail("%s found no session to join beside the idle machines" % g.name)
    check_in_step([host, join, watch], minimum=6)
    check_host_health(host)


def case_greedy_joins(root, port, session):
    """One machine joins and asks for six players, which would fill the session's seven seats: it
    gets one, and the joined player and the watcher join and play in step with the host. The host
    waits for three machines, and the greedy one's player, which holds no race and does not watch,
    is not one of them: the watcher, started a while after the joined player took its race, still
    finds the game not begun."""
    turns = {"HALCY_NET_TURNS": "8"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    greedy = open_raw(port)
    if not greedy.join():
        fail("the greedy machine could not join")
    for i in range(5):
        greedy.send(frame(F_CREATE, 0, 0, (b"greedy%d" % i).ljust(40, b"\0")))
    for _ in range(5):
        if not greedy.wait_for(lambda f: f[0] == F_CREATED):
            break
    made = [f[2] for f in greedy.frames if f[0] == F_CREATED and f[2] != 0]
    print("the greedy machine got %d players" % len(made), flush=True)
    if len(made) != 1:
        fail("one machine got %d players" % len(made))
    keep = threading.Event()

    def keep_reading():
        while not keep.is_set():
            greedy.keep_heard()
            if greedy.read_frame(0.2) is None:
                time.sleep(0.05)

    reader = threading.Thread(target=keep_reading, daemon=True)
    reader.start()
    join = Game(root, "join", port, session, "join", 1, turns)
    claimed = lambda: "mpp_player_i = 1, name = guest" in host.text("halcy.out")
    end = test_end()
    while not claimed() and time.time() < end and host.alive() and join.alive():
        time.sleep(0.05)
    if not claimed():
        fail("the joined player did not take its race")
    time.sleep(2 * TIME_SCALE)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=90)
    keep.set()
    reader.join(2)
    greedy.close()
    for g in (join, watch):
        if "DPERR_CANTADDPLAYER" in g.text("halcy.out"):
            fail("%s was refused a player" % g.name)
        if "no session to join" in g.text("halcy.out"):
            fail("%s found no session to join: the host started without it" % g.name)
    check_in_step([host, join, watch], minimum=6)
    check_host_health(host)


def case_cheap_flood(root, port, session):
    """Three machines with a player each send frames that do nothing in bursts of 100 every 10 ms
    while the host sets up its game: pings, names of their player, and messages to a player that
    does not exist. Each is dropped, the host's log says why, and then a joined player and a watcher
    join and play in step with the host."""
    turns = {"HALCY_NET_TURNS": "30"}
    host = setup(root, port, session, dict(turns, HALCY_NET_MACHINES="3"))
    raws = []
    for _ in range(3):
        r = open_raw(port)
        if not r.join():
            fail("a raw machine could not join")
        raws.append(r)
    host_rss_start = status_kb(host, "VmRSS")
    logs_start = {"host": log_size(host), "join": 0, "watch": 0}
    kinds = {raws[0].id: lambda r: frame(F_PING, r.id, 0),
             raws[1].id: lambda r: frame(F_SETNAME, r.id, 0, b"renamed".ljust(40, b"\0")),
             raws[2].id: lambda r: frame(F_DATA, r.id, 0x7fff0000, message(MPP_NULL_MSG))}
    dropped = flood(raws, [host], lambda r: kinds[r.id](r) * 100)
    if not host.alive():
        fail("the host ended during the flood")
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    games = [host, join, watch]
    wait_all(games, deadline=90)
    check_flood(games, host, host_rss_start, logs_start, dropped, 20)
    log = host.text("halcy.out")
    for r, why in zip(raws, ("pinged", "renamed", "players that are not there")):
        if "net: the host drops the machine of player %d: " % r.id not in log or why not in log:
            fail("the host did not say why it dropped player %d (%s)" % (r.id, why))


# The host's log in ordinary play: what it may grow by for each end of turn played, on top of what
# its start and its set-up write. A line for each message sent or received would pass it many times.
LOG_BYTES_PER_TURN = 20
LOG_BYTES_AT_START = 8000


def case_log_growth(root, port, session):
    """A host that plays a computer side at full speed, a joined player and a watcher play the battle
    to its end: the host's log stays within a bound of its turns, with no line written again and
    again."""
    turns = {"HALCY_NET_TURNS": "99"}
    host = setup(root, port, session, dict(turns, HALCY_NET_COMPUTER="0", HALCY_NET_MACHINES="3"), host_slot=-1)
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, turns)
    wait_all([host, join, watch], deadline=55)
    check_in_step([host, join, watch], minimum=6)
    check_host_health(host)
    size, ends = log_size(host), len(host.trace())
    bound = LOG_BYTES_AT_START + LOG_BYTES_PER_TURN * ends
    print("host: log %d bytes after %d ends of turn (bound %d)" % (size, ends, bound), flush=True)
    if size > bound:
        fail("the host's log grew to %d bytes in %d ends of turn (bound %d)" % (size, ends, bound))
    lines = repeated_lines(host, 30)
    if lines:
        fail("the host wrote %d lines again and again, e.g. %s" % (len(lines), lines[0]))

# The trust cases of a raw player: a war of three races (the host, a joined player and a raw player
# of the third race) and a watcher. Whatever the raw player sends, it alone is refused or dropped,
# the honest machines play in step to the end, and no machine's log grows past these bounds.
TRUST_LOG_BYTES = 40000
TRUST_LINE_REPEATS = 30
MPP_UNSELECT = 21


def is_data(f, kind=None):
    return f and f[0] == F_DATA and len(f[3]) == 144 and (kind is None or struct.unpack_from("<i", f[3], 0)[0] == kind)


def raw_player_war(root, port, session, turns="8", watch_extra=None):
    """The war's machines and the raw player (slot 2), once the war started; None when the raw player
    could not join. `watch_extra`: further settings of the watcher's program."""
    turns = {"HALCY_NET_TURNS": turns}
    host = setup(root, port, session, dict(turns, HALCY_NET_WAR="1", HALCY_NET_RACES="3", HALCY_NET_MACHINES="4"))
    raw = open_raw(port)
    if not raw.join():
        fail("the raw player could not join")
        host.stop()
        return None
    claim_slot(raw, 2)
    join = Game(root, "join", port, session, "join", 1, turns)
    watch = Game(root, "watch", port, session, "join", -1, dict(turns, **(watch_extra or {})))
    if not raw.wait_for(lambda f: is_data(f, MPP_START_WAR)):
        fail("the raw player never saw the start")
    raw.host_id = next((f[1] for f in raw.frames if f[0] == F_WELCOME), 1)
    return [host, join, watch], raw


def own_turn(raw, games):
    """Waits for the raw player's turn: at the start and after every other machine's end of turn it
    unselects its unit, which the host takes, and answers, in the raw player's own turn alone."""
    probe, sent = None, 0.0
    end = test_end()
    while time.time() < end and games[0].alive() and not raw.ended:
        # Again now and then: the first may have come before the host's game was ready.
        if probe is None or time.time() - sent > 1.5 * TIME_SCALE:
            probe, sent = raw.numbered(message(MPP_UNSELECT)), time.time()
            raw.send(frame(F_DATA, raw.id, 0, probe))
        raw.keep_heard()
        f = raw.read_frame(0.2)
        if is_data(f, MPP_REPLY) and f[1] == raw.host_id and f[3][4:12] == probe[4:12]:
            return True
        if is_data(f, MPP_END_TURN):
            probe = None
    return False


def raw_player_turn(root, port, session, watch_extra=None):
    """The war's machines and the raw player, in the raw player's turn; None when it never came."""
    war = raw_player_war(root, port, session, watch_extra=watch_extra)
    if war and not own_turn(war[1], war[0]):
        fail("the raw player's turn never came")
        for g in war[0]:
            g.stop()
        return None
    return war


def check_honest_play(games, raw, minimum=6):
    """The raw player was dropped; the honest machines played in step to their end, none of them
    was told to leave or reported a difference, and each log kept within the bounds."""
    host = games[0]
    end = test_end()
    while time.time() < end and not raw.ended:
        raw.read_frame(0.2)
    if not raw.ended:
        fail("the host kept the raw player")
    raw.close()
    wait_all(games, deadline=90)
    traces = [g.trace() for g in games]
    n = min(len(t) for t in traces)
    if n < minimum:
        fail("too few ends of turn: " + ", ".join("%s %d" % (g.name, len(t)) for g, t in zip(games, traces)))
    for g, t in zip(games[1:], traces[1:]):
        if t[:n] != traces[0][:n]:
            fail("%s's trace differs from the host's" % g.name)
    host_log = host.text("halcy.out")
    if "left the game; the computer plays the side" not in host_log:
        fail("the raw player's side did not go to the computer")
    for g in games:
        log = g.text("halcy.out")
        if g.proc.returncode != 0:
            fail("%s did not end by itself (code %s)" % (g.name, g.proc.returncode))
        if g is not host and ("MPP desync reported" in log or "This game differs from the host's" in log):
            fail("%s was found to differ" % g.name)
        print("%s: log %d bytes" % (g.name, len(log)), flush=True)
        if len(log) > TRUST_LOG_BYTES:
            fail("%s's log grew to %d bytes (bound %d)" % (g.name, len(log), TRUST_LOG_BYTES))
        lines = repeated_lines(g, TRUST_LINE_REPEATS)
        if lines:
            fail("%s wrote %d lines again and again, e.g. %s" % (g.name, len(lines), lines[0]))
    # Only the raw player is ever dropped for what it sent: no honest machine pays for it.
    for line in host_log.splitlines():
        if "messages it may not send" in line and not line.startswith("MPP: player %d sent" % raw.id):
            fail("the host counted an honest machine's messages against it: " + line)


def case_misnumbered(root, port, session):
    """In its turn the raw player sends two unselections and an end of turn, each numbered 0 (a
    number it used before), again and again."""
    war = raw_player_turn(root, port, session)
    if not war:
        return
    games, raw = war
    zero = [message(MPP_UNSELECT), message(MPP_UNSELECT), message(MPP_END_TURN, words={116: 1})]
    burst = b"".join(frame(F_DATA, raw.id, 0, m) for m in zero)
    end = test_end()
    while time.time() < end and not raw.ended and games[0].alive():
        raw.send(burst)
        raw.read_frame(0.02)
    check_honest_play(games, raw)


def while_held(game, raw, data):
    """Sends `data` from the raw player while `game` is held still (SIGSTOP, as a loaded machine might
    be) and answers nothing, for a second."""
    game.proc.send_signal(signal.SIGSTOP)
    try:
        raw.send(data)
        end = time.time() + 1.0 * TIME_SCALE
        while time.time() < end and not raw.ended:
            raw.read_frame(0.1)
    finally:
        game.proc.send_signal(signal.SIGCONT)


def case_ring_overrun(root, port, session):
    """In its turn the raw player sends 300 unselections, rightly numbered, twice what its ring holds,
    while the joined player's machine is held still and answers none of them."""
    war = raw_player_turn(root, port, session)
    if not war:
        return
    games, raw = war
    while_held(games[1], raw,
               b"".join(frame(F_DATA, raw.id, 0, raw.numbered(message(MPP_UNSELECT))) for _ in range(300)))
    check_honest_play(games, raw)


def case_host_forger(root, port, session):
    """The raw player answers every message of the host with a reply that says another world (its
    map checksum plus one)."""
    war = raw_player_war(root, port, session)
    if not war:
        return
    games, raw = war
    forged = 0
    end = test_end()
    while time.time() < end and games[0].alive() and not raw.ended:
        raw.keep_heard()
        f = raw.read_frame(0.2)
        if not is_data(f) or f[1] != raw.host_id or struct.unpack_from("<i", f[3], 0)[0] in (MPP_REPLY, MPP_DESYNC):
            continue
        reply = bytearray(f[3])
        struct.pack_into("<i", reply, 0, MPP_REPLY)
        struct.pack_into("<i", reply, 24, struct.unpack_from("<i", reply, 24)[0] + 1)
        raw.data(bytes(reply), to=raw.host_id)
        forged += 1
    print("forged %d replies" % forged, flush=True)
    check_honest_play(games, raw)
    host_log = games[0].text("halcy.out")
    if ("the reply of session player %d (" % raw.id) not in host_log or \
            host_log.count("differs from the host's: the host drops it") != 1:
        fail("the host did not name the forging machine once as the one that differs")
    for g in games[1:]:
        if g.text("halcy.out").count("player differs from the host's: that machine leaves the game") != 1:
            fail("%s was not told once whose game differs" % g.name)


def case_false_conquest(root, port, session):
    """In its turn the raw player sends 150 ends of turn, rightly numbered, that announce a conquest
    that nobody made (and a false world checksum, which the host finds only once the joined player's
    machine, held still meanwhile, says its own)."""
    war = raw_player_turn(root, port, session)
    if not war:
        return
    games, raw = war
    while_held(games[1], raw, b"".join(frame(F_DATA, raw.id, 0, raw.numbered(message(MPP_END_TURN,
                                                                                      words={116: 1, 124: 1})))
                                       for _ in range(150)))
    check_honest_play(games, raw)
    # The host finds no conquest, refuses the message and counts it; no other machine sees it.
    if "MPP: message dropped (MPP_END_TURN 2): a conquest was announced" not in games[0].text("halcy.out"):
        fail("the host did not refuse the false conquest")
    for g in games[1:]:
        if "a conquest was announced" in g.text("halcy.out"):
            fail("%s was passed the false conquest" % g.name)


MPP_RELOAD_GAME = 35


def case_foreign_reload(root, port, session):
    """The raw player asks every machine 150 times (rightly numbered) to reload slot 5, where no
    machine saved this game."""
    war = raw_player_war(root, port, session)
    if not war:
        return
    games, raw = war
    raw.send(b"".join(frame(F_DATA, raw.id, 0, raw.numbered(message(MPP_RELOAD_GAME, words={28: 5})))
                      for _ in range(150)))
    check_honest_play(games, raw)
    # The host refuses it as any bad message, and no machine leaves its game for it.
    if "MPP: message dropped (MPP_RELOAD_GAME 35): the host holds no save of this game in that slot" not in \
            games[0].text("halcy.out"):
        fail("the host did not refuse the reload of a slot where it holds no save of this game")
    for g in games:
        if "reloads the network game" in g.text("halcy.out"):
            fail("%s left its game for the raw player's reload" % g.name)


def case_watch_claims(root, port, session):
    """The raw player says 200 times a second that it watches the game (a claim of no slot, with this
    build's version text), as long as the host keeps it."""
    war = raw_player_war(root, port, session)
    if not war:
        return
    games, raw = war
    version = next((f[3][112:133].split(b"\0")[0] for f in raw.frames if is_data(f, MPP_REQUEST_RACE)), b"")
    end = time.time() + 3 * TIME_SCALE
    next_at = time.time()
    while time.time() < end and not raw.ended and games[0].alive():
        raw.data(message(MPP_REQUEST_RACE, words={28: -1}, texts={32: b"raider", 112: version}))
        next_at += 0.005
        while time.time() < next_at and not raw.ended:
            raw.read_frame(max(0.0, next_at - time.time()))
    told = games[0].text("halcy.out").count("MPP: player %d watches the game" % raw.id)
    if told > 1:
        fail("the host logged the raw player's watching %d times" % told)
    check_honest_play(games, raw)


# The kit's unit-type table: each race's ship types (levels of classes 0..27), then its ground types
# (classes 0..29); a race's first type is its level-1 Battleship.
KIT_RACE_TYPES, KIT_SHIP_TYPES = 198, 118
KIT_BATTLESHIP_6 = 5                # the Battleship of level 6, far above a war's first level
KIT_INFANTRY = KIT_SHIP_TYPES + 18  # the level-1 Infantry, the first type of ground class 5
KIT_MIL_INFANTRY = KIT_SHIP_TYPES + 29  # the level-1 Mil Infantry (class 8), bought around cities
KIT_BIODOME = KIT_SHIP_TYPES + 47   # the BioDome, the first economic ground class (14)


def view_report(game, signals, n):
    """The view report of the game's n-th page dump (its input script dumps a page at each signal
    dump_<n>), as a list of the lines' words; [] when none came."""
    open(os.path.join(signals, "dump_%d" % n), "w").close()
    if not sp.wait_for(lambda: os.path.exists(os.path.join(signals, "dumped_%d" % n)), sp.time_left(),
                       procs=[game.proc], each=lambda: [r.keep_heard() for r in RAW_MACHINES]):
        return []
    # The program numbers its dumps from 0.
    return [line.split() for line in sp.read(game.folder, "dump%d.view" % (n - 1)).splitlines() if line]


def case_orders(root, port, session):
    """In its turn the raw player (race 2) sends orders that the rules refuse, again and again: the
    purchase of another race's ship (on space hex 100 and on hex 5), of its ground unit in space, of
    its ship on a planet, of its BioDome on its own city's hex (where no unit is placed) and of its
    ship of a level its race does not have; a load and an unload of one of its units with no landing
    running. The host refuses each (its log says which number the rules would report) and counts it:
    the raw player is dropped, the honest machines play on in step, and no machine reports
    anything. The watcher's page reports (a page dumped at the driver's signal) say who is on turn,
    which planet and cities are the raw player's, and the ids of the Mil Infantry it bought first
    around its cities (a war starts without units)."""
    signals = os.path.join(root, "signals")
    os.makedirs(signals)
    script = os.path.join(root, "watch_script.txt")
    dumps = 12
    with open(script, "w") as f:
        f.write("".join("waitfor dump_%d\ndown SHIFT\nkey F8\nup SHIFT\nwait 100\nsignal dumped_%d\n" % (n, n)
                        for n in range(1, dumps + 1)))
    war = raw_player_turn(root, port, session, watch_extra={"HALCY_SCRIPT": script, "HALCY_SIGNALS": signals})
    if not war:
        return
    games, raw = war
    watch = games[2]
    base = 2 * KIT_RACE_TYPES
    # The watcher follows the raw player's turn a moment after the host: its page says so.
    n, player, report = 0, None, []
    while n < dumps // 2 and player is None:
        n += 1
        report = view_report(watch, signals, n)
        mover = next((w for w in report if w[0] == "mover"), None)
        player = int(mover[1]) if mover and mover[3] == "2" else None
    home = next((int(w[1]) for w in report if w[0] == "planet" and w[5] == "2"), None)
    cities = [int(w[4]) for w in report if w[0] == "city" and w[2] == str(home) and w[6] == "2"]
    if player is None or home is None or not cities:
        fail("the watcher's page did not show the raw player's turn, its planet and its cities")
        return
    buy = lambda type_index, hex, map_index=-1: message(MPP_PURCHASE, words={28: player, 32: type_index, 44: map_index,
                                                                             48: hex})
    # Mil Infantry around its cities (one or two hexes above or below one; some are refused) give it
    # units.
    raw.send(b"".join(frame(F_DATA, raw.id, 0, raw.numbered(buy(base + KIT_MIL_INFANTRY, c + d, home)))
                      for c in cities for d in (-2, -1, 1, 2)))
    own = []
    while n < dumps and not own and not raw.ended:
        n += 1
        own = [int(w[1]) for w in view_report(watch, signals, n) if w[0] == "unit" and w[3] == "2"]
    if not own:
        fail("the raw player's Mil Infantry did not come")
        return
    orders = [
        (buy(0, 100), 3189), (buy(KIT_SHIP_TYPES - 1, 5), 3189),  # ships of race 0
        (buy(base + KIT_INFANTRY, 5), 3187),                     # its Infantry in space
        (buy(base, 5, map_index=0), 3188),                        # its Battleship on planet 0
        (buy(base + KIT_BIODOME, cities[0], home), 843),          # its BioDome on its city
        (buy(base + KIT_BATTLESHIP_6, 5), 844),                   # a level its race has not reached
        (message(MPP_LOAD_UNIT, words={104: own[0]}), 3224),
        (message(MPP_UNLOAD_UNIT, words={28: 5, 104: own[0]}), 3216),
    ]
    end = test_end()
    while time.time() < end and not raw.ended and games[0].alive():
        raw.send(b"".join(frame(F_DATA, raw.id, 0, raw.numbered(m)) for m, _ in orders))
        stop = time.time() + 0.2
        while time.time() < stop and not raw.ended:
            raw.read_frame(0.05)
    check_honest_play(games, raw)
    host_log = games[0].text("halcy.out")
    names = {MPP_PURCHASE: "MPP_PURCHASE 11", MPP_LOAD_UNIT: "MPP_LOAD_UNIT 6", MPP_UNLOAD_UNIT: "MPP_UNLOAD_UNIT 20"}
    for m, code in orders:
        name = names[struct.unpack_from("<i", m, 0)[0]]
        if not re.search(r"message dropped \(%s\): the [\w ]+ would be refused \(report %d\)" % (name, code),
                         host_log):
            fail("the host did not refuse the order the rules refuse with %d (%s)" % (code, name))
    for g in games[1:]:
        if "would be refused" in g.text("halcy.out"):
            fail("%s was passed an order that the host refuses" % g.name)


# The space turns a war played after players left lasts: a few hundred in a normal build. The
# sanitizer build, several times slower and run for its memory and undefined-behaviour checks, plays
# fewer (HALCY_TEST_DEPARTED_TURNS), still well past the last departure.
DEPARTED_TURNS = os.environ.get("HALCY_TEST_DEPARTED_TURNS", "200")


def departed_war(root, port, session, races, leavers, turns=DEPARTED_TURNS, hold=None, apart=0, reload=False,
                 keys=False):
    """A war of `races` races over the network: the host plays slot 0, a joined program each other
    slot, and a watcher follows. Once the host has written two ends of turn (with `hold`, once each
    leaver holds its own first space turn from space turn 2 on), the programs of the `leavers'`
    slots are killed (SIGKILL); with `apart`, each after the host has written that many more ends
    of turn. The computer plays their sides; the host, the remaining players and the watcher play
    the set space turns in step and end by themselves, and no log holds a report. With `reload`,
    the host saves the game on every machine in space turn 4, after the players left; the
    programs that stayed are ended at the save and started again on it, and play on in step, the
    human sides in the play-on mode for their first four space turns (HALCY_NET_PLAY_ON). With
    `keys`, the leavers are not killed: once the first one holds its turn, all of them at once press
    Esc, wait for "Quit Game?" and answer Yes (each input script held on a signal until then), and
    end by themselves with status 0 (a question that never came would hold a script until its
    program gives up with status 1)."""
    extra = {"HALCY_NET_TURNS": "6" if reload else turns}
    host_extra = dict(extra, HALCY_NET_WAR="1", HALCY_NET_RACES=str(races), HALCY_NET_MACHINES=str(races + 1))
    if reload:
        host_extra["HALCY_NET_SAVE_TURN"] = "4"
    host = setup(root, port, session, host_extra)
    joined = {}
    signals = os.path.join(root, "signals")
    os.makedirs(signals, exist_ok=True)
    for slot in range(1, races):
        more = dict(extra, HALCY_NET_TEST_HOLD=hold) if slot in leavers and hold else extra
        prepare = None
        if keys and slot in leavers:
            more = dict(more, HALCY_SCRIPT=os.path.join(root, "slot%d" % slot, "script.txt"), HALCY_SIGNALS=signals)
            prepare = lambda folder, slot=slot: quit_script(folder, "leave_slot%d" % slot)
        joined[slot] = Game(root, "slot%d" % slot, port, session, "join", slot, more, prepare=prepare)
    watch = Game(root, "watch", port, session, "join", -1, extra)
    started = time.time()
    end = test_end()
    left = []
    mark = 2
    for slot in leavers:
        game = joined[slot]
        while time.time() < end and game.alive() and host.alive():
            if ("held for the test" in game.text("halcy.out")) if hold else len(host.trace()) >= mark:
                break
            time.sleep(0.005)
        if not game.alive() or not host.alive():
            fail("slot %d could not be made to leave (%d ends of turn on the host)" % (slot, len(host.trace())))
            break
        left.append(len(host.trace()))
        if keys:
            # All leave at once, the first one in the turn it holds, the others waiting for it.
            for other in leavers:
                open(os.path.join(signals, "leave_slot%d" % other), "w").close()
            break
        game.kill()
        mark = len(host.trace()) + apart
    staying = [host] + [g for s, g in sorted(joined.items()) if s not in leavers] + [watch]
    if keys:
        for slot in leavers:
            game = joined[slot]
            while time.time() < end and game.alive():
                time.sleep(0.01)
            if game.alive():
                fail("slot %d did not end by Esc and Yes" % slot)
            elif game.proc.returncode != 0:
                fail("slot %d ended with status %d" % (slot, game.proc.returncode))
    wait_all(staying + [joined[s] for s in leavers], deadline=120)
    if reload:
        saved = set()
        for g in staying:
            found = re.findall(r"(?:saved the game in slot \d+ \(done\)|the network save into \S+ done), world (-?\d+)",
                               g.text("halcy.out"))
            saved.add(found[-1] if found else None)
            for name in ("nettrace.txt", "halcy.out"):
                os.replace(os.path.join(g.folder, "log", name), os.path.join(g.folder, "log", "first-" + name))
        if len(saved) != 1 or None in saved:
            fail("the network save was not made alike on every machine: %s" % sorted(map(str, saved)))
            return
        # Started again on the save: the joined ones first (they look for the session until the
        # host is back), the host last.
        again = {"HALCY_NET_TURNS": turns, "HALCY_NET_LOAD": "3", "HALCY_NET_PLAY_ON": "4"}
        staying = [Game(root, g.name, port, session, "join", -1 if g is watch else int(g.name[4:]), again, again=True)
                   for g in staying[1:]]
        staying.insert(0, Game(root, "host", port, session, "host", 0, again, again=True))
        host = staying[0]
        wait_all(staying, deadline=120)
        for g in staying:
            if "net script: reconnected" not in g.text("halcy.out"):
                fail("%s did not reconnect" % g.name)
    print("%d races, slots %s left at the host's ends of turn %s; %d ends of turn in %.1f s" %
          (races, list(leavers), left, len(host.trace()), time.time() - started), flush=True)
    check_host_health(host)
    check_in_step(staying, minimum=int(turns) * races // 2)
    told = host.text("first-halcy.out" if reload else "halcy.out").count("left the game; the computer plays the side")
    if told != len(leavers):
        fail("the host logged %d departed players, not %d" % (told, len(leavers)))
    check_played_to_end(host, staying, turns)


def check_played_to_end(host, staying, turns):
    """Every machine that stayed ended with the battle or its set space turns, and dropped no
    message of the game."""
    host_done = "space turns played" in host.text("halcy.out")
    for g in staying:
        log = g.text("halcy.out")
        # The host ends as soon as its last turn ends; a machine that lags behind it by a message
        # or two then loses the session in the last space turn, its trace in step to there.
        trace = g.trace()
        last = trace[-1].split("space turn ")[1].split(",")[0] if trace else ""
        cut_short = g is not host and host_done and "net script: the network game ended" in log and \
            last == str(int(turns) - 1)
        if "space turns played" not in log and "the battle ended" not in log and not cut_short:
            fail("%s did not end with the battle or its turns" % g.name)
        if "message dropped" in log:
            fail("%s dropped messages of the game" % g.name)


def saved_alike(games):
    """Whether the network save was made alike on every machine (the world checksum each logged)."""
    saved = set()
    for g in games:
        found = re.findall(r"(?:saved the game in slot \d+ \(done\)|the network save into \S+ done), world (-?\d+)",
                           g.text("halcy.out"))
        saved.add(found[-1] if found else None)
    if len(saved) != 1 or None in saved:
        fail("the network save was not made alike on every machine: %s" % sorted(map(str, saved)))
        return False
    return True


def staged_ground_war(root, port, session, races, computer, defenders, watcher=True, invader=None, stage=None):
    """A war of `races` races with a computer player in the slot `computer` (played by the host),
    the other slots joined programs and, with `watcher`, a watching one, saved in space turn 4 on
    every machine; each copy of the save is readied alike (stage_ground_war: an Infantry of the
    computer's race, or of the slot `invader`, and one of the defender's own beside a city of each of
    the `defenders'` homes, the planet at war; with `stage`, the stage tool's arguments after the
    folder and the slot instead, for another tool given as STAGE). Returns the joined slots, or None
    (failed) when the save was not made alike or could not be readied."""
    first = {"HALCY_NET_TURNS": "5"}
    machines = races if watcher else races - 1
    host = setup(root, port, session, dict(first, HALCY_NET_WAR="1", HALCY_NET_RACES=str(races),
                                           HALCY_NET_MACHINES=str(machines), HALCY_NET_COMPUTER=str(computer),
                                           HALCY_NET_SAVE_TURN="4"))
    slots = [s for s in range(1, races) if s != computer]
    games = [host] + [Game(root, "slot%d" % s, port, session, "join", s, first) for s in slots]
    if watcher:
        games.append(Game(root, "watch", port, session, "join", -1, first))
    wait_all(games, deadline=60)
    if not saved_alike(games):
        return None
    for g in games:
        for name in ("nettrace.txt", "halcy.out"):
            os.replace(os.path.join(g.folder, "log", name), os.path.join(g.folder, "log", "first-" + name))
        # The set-up's war gives the race slot n to race n.
        arguments = stage or [str(computer if invader is None else invader)] + [str(s) for s in defenders]
        staged = subprocess.run([STAGE, g.folder, "3"] + arguments, capture_output=True, text=True)
        if staged.returncode != 0:
            fail("%s's save could not be readied: %s" % (g.name, staged.stderr.strip()))
            return None
    return slots


def departed_ground(root, port, session, races, leavers, computer, turns=DEPARTED_TURNS):
    """Players who leave in their own ground turns. A war of `races` races with a computer player in
    the slot `computer` is saved and readied for ground wars on each leaver's home (staged_ground_war),
    and every program is started again on it. The computer goes down to fight on those homes, and
    each leaver holds its own first ground turn there and is killed (SIGKILL) in it, in the order the
    turns come; the computer then fights both sides' ground wars on the host. The human sides play
    on (HALCY_NET_PLAY_ON) in their first four space turns after the load. The host, the remaining
    players and the watcher play the set space turns in step, end by themselves and drop no message,
    the watcher weighs the host's word on every end of turn, and no log holds a report."""
    slots = staged_ground_war(root, port, session, races, computer, leavers)
    if slots is None:
        return
    again = {"HALCY_NET_TURNS": turns, "HALCY_NET_LOAD": "3", "HALCY_NET_PLAY_ON": "4"}
    joined = {s: Game(root, "slot%d" % s, port, session, "join", s,
                      dict(again, HALCY_NET_TEST_HOLD="ground") if s in leavers else again, again=True)
              for s in slots}
    watch = Game(root, "watch", port, session, "join", -1, again, again=True)
    host = Game(root, "host", port, session, "host", 0, dict(again, HALCY_NET_COMPUTER=str(computer)), again=True)
    started = time.time()
    end = test_end()
    left = {}
    # Each leaver is killed as it holds its ground turn, in the order the turns come.
    while len(left) < len(leavers) and time.time() < end and host.alive():
        for slot in leavers:
            game = joined[slot]
            if slot not in left and game.alive() and "held for the test" in game.text("halcy.out"):
                left[slot] = len(host.trace())
                game.kill()
        time.sleep(0.005)
    for slot in leavers:
        if slot not in left:
            fail("slot %d never held its ground turn (%d ends of turn on the host)" % (slot, len(host.trace())))
    staying = [host] + [g for s, g in sorted(joined.items()) if s not in leavers] + [watch]
    wait_all(staying + [joined[s] for s in leavers], deadline=120)
    print("%d races, slots left in their ground turns at the host's ends of turn %s; %d ends of turn in %.1f s" %
          (races, dict(sorted(left.items())), len(host.trace()), time.time() - started), flush=True)
    for g in staying:
        if "net script: reconnected" not in g.text("halcy.out"):
            fail("%s did not reconnect" % g.name)
    check_host_health(host)
    check_in_step(staying, minimum=int(turns) * (races - 1) // 2)
    told = host.text("halcy.out").count("left the game; the computer plays the side")
    if told != len(leavers):
        fail("the host logged %d departed players, not %d" % (told, len(leavers)))
    # The watcher weighed the host's word on every end of turn against its own world.
    if "an end of turn that this machine did not see" in watch.text("halcy.out"):
        fail("the watcher was told of ends of turn it no longer knew")
    check_played_to_end(host, staying, turns)


def autosave_loaded(root, port, session, slot):
    """A host, a joined player and a watcher play six space turns, a ship moved in each turn, every
    machine writing both autosaves at each human side's end of turn; all three then load the
    autosave `slot` and play on to space turn 9 in the play-on mode (HALCY_NET_PLAY_ON): the side
    whose turn the autosave ended goes on with it. Every machine loads the same world, comes back,
    and plays on in step, each human side moving units after the load."""
    first = {"HALCY_NET_TURNS": "6"}
    host = setup(root, port, session, dict(first, HALCY_NET_MACHINES="3"))
    join = Game(root, "join", port, session, "join", 1, first)
    watch = Game(root, "watch", port, session, "join", -1, first)
    games = [host, join, watch]
    wait_all(games, deadline=60)
    check_in_step(games, minimum=6)
    for g in games:
        for name in ("nettrace.txt", "halcy.out"):
            os.replace(os.path.join(g.folder, "log", name), os.path.join(g.folder, "log", "first-" + name))
    again = {"HALCY_NET_TURNS": "9", "HALCY_NET_LOAD": str(slot), "HALCY_NET_PLAY_ON": "9"}
    games = [Game(root, "join", port, session, "join", 1, again, again=True),
             Game(root, "watch", port, session, "join", -1, again, again=True)]
    games.insert(0, Game(root, "host", port, session, "host", 0, again, again=True))
    wait_all(games, deadline=90)
    loaded = set()
    for g in games:
        log = g.text("halcy.out")
        if "net script: reconnected" not in log:
            fail("%s did not reconnect" % g.name)
        found = re.findall(r"MPP reconnect: loaded world checksum (-?\d+)", log)
        loaded.add(found[-1] if found else None)
    if len(loaded) != 1 or None in loaded:
        fail("the machines loaded different worlds: %s" % sorted(map(str, loaded)))
    for g in games[:2]:
        log = g.text("halcy.out")
        if not re.search(r"net script: unit \d+ moves", log.split("net script: reconnected")[-1]):
            fail("%s moved no unit after the load" % g.name)
    check_in_step(games, minimum=6)
    check_played_to_end(games[0], games, "9")


def duty_cycle(game, until, run_s=0.02, rest_s=0.2):
    """Runs `game` only `run_s` at a time with a rest of `rest_s` between (SIGSTOP and SIGCONT, as a
    loaded core runs it) until `until()` says so or the program ends; it is left running. A sanitizer
    build's program, several times slower, runs its share of work: the runs stretch by the scale."""
    run_s *= TIME_SCALE
    stopped = False
    try:
        while game.alive() and not until():
            game.proc.send_signal(signal.SIGCONT)
            stopped = False
            time.sleep(run_s)
            game.proc.send_signal(signal.SIGSTOP)
            stopped = True
            time.sleep(rest_s)
    finally:
        if stopped and game.alive():
            game.proc.send_signal(signal.SIGCONT)


def case_ground5_slow(root, port, session, races=5, computer=1, slow=3, slow_seconds=20.0, turns="60"):
    """A slow machine only slows the game. A war of `races` races with a computer player in the slot
    `computer` is saved and readied for the computer's ground wars on every human's home
    (staged_ground_war) and played on from the save; once it is back in the game, the program of slot
    `slow` runs only 20 ms of every 220 ms for `slow_seconds` while the computer fights its ground
    wars, and then at full speed. The host waits for the slow machine's answers where it gets a ring
    of messages ahead of it (a note says when it never did); nobody is dropped or refuses a message, no program reports anything (no sent copy's slot is taken again before its
    answers came), every machine's checksums agree, and every machine plays the set space turns to
    their end."""
    slots = staged_ground_war(root, port, session, races, computer, [s for s in range(1, races) if s != computer])
    if slots is None:
        return
    again = {"HALCY_NET_TURNS": turns, "HALCY_NET_LOAD": "3"}
    joined = {s: Game(root, "slot%d" % s, port, session, "join", s, again, again=True) for s in slots}
    watch = Game(root, "watch", port, session, "join", -1, again, again=True)
    host = Game(root, "host", port, session, "host", 0, dict(again, HALCY_NET_COMPUTER=str(computer)), again=True)
    games = [host] + [joined[s] for s in slots] + [watch]
    slowed = joined[slow]
    end = test_end()
    while time.time() < end and slowed.alive() and "net script: reconnected" not in slowed.text("halcy.out"):
        time.sleep(0.02)
    started = time.time()
    duty_cycle(slowed, lambda: time.time() > started + slow_seconds or not host.alive())
    print("slot %d ran 20 ms of every 220 ms for %.1f s; the host then had %d ends of turn" %
          (slow, time.time() - started, len(host.trace())), flush=True)
    wait_all(games, deadline=120)
    for g in games:
        log = g.text("halcy.out")
        if "net script: reconnected" not in log:
            fail("%s did not reconnect" % g.name)
        for text in ("left the game", "the host drops", "messages it may not send", "no longer holds",
                     "This game differs"):
            if text in log:
                fail("%s's log says \"%s\"" % (g.name, text))
    # Whether the host gets a ring of messages ahead depends on how fast it runs itself: on a machine
    # whose load slows the host as well it may never have to wait. The wait itself is the unit tests'
    # (Mpp.ASenderWaitsForItsSlotsAnswers...); this case holds that a slow machine only slows the game.
    if "a message waits for the answers" not in host.text("halcy.out"):
        print("note: the host never had to wait for the slow machine's answers (this machine's load kept "
              "the host from getting a ring of messages ahead)", flush=True)
    check_host_health(host)
    check_in_step(games, minimum=int(turns) * (races - 1) // 2)
    check_played_to_end(host, games, turns)


def computer_conquest(root, port, session, races, defenders, watcher=True, gone=None, turns="8"):
    """A computer's conquest of human homes. A war of `races` races, the computer in slot 1, is saved
    and readied for ground wars of the computer on each of the `defenders'` homes (staged_ground_war),
    and every program is started again on it (with `watcher`, a watching one too); with `gone`, the
    program of that slot holds its first space turn after the load and is killed there (SIGKILL),
    before the computer's ground wars, and the computer plays its side. The computer takes each defender's home and the defender's race is
    destroyed (its machine is told so): every machine that stayed enters each conquest at the same
    point of the one order, so that its ends of turn say the same world as the host's; nobody is
    told that the machines differ, every machine plays the set space turns to their end and drops no
    message, and no log holds a report."""
    computer = 1
    slots = staged_ground_war(root, port, session, races, computer, defenders, watcher)
    if slots is None:
        return
    again = {"HALCY_NET_TURNS": turns, "HALCY_NET_LOAD": "3"}
    joined = {s: Game(root, "slot%d" % s, port, session, "join", s,
                      dict(again, HALCY_NET_TEST_HOLD="space") if s == gone else again, again=True) for s in slots}
    watch = [Game(root, "watch", port, session, "join", -1, again, again=True)] if watcher else []
    host = Game(root, "host", port, session, "host", 0, dict(again, HALCY_NET_COMPUTER=str(computer)), again=True)
    started = time.time()
    if gone is not None:
        game = joined[gone]
        end = test_end()
        while time.time() < end and game.alive() and "held for the test" not in game.text("halcy.out"):
            time.sleep(0.005)
        game.kill()
    staying = [host] + [g for s, g in sorted(joined.items()) if s != gone] + watch
    wait_all(staying + ([joined[gone]] if gone is not None else []), deadline=120)
    print("%d races, homes of %s, %d ends of turn in %.1f s" %
          (races, list(defenders), len(host.trace()), time.time() - started), flush=True)
    for g in staying:
        if "net script: reconnected" not in g.text("halcy.out"):
            fail("%s did not reconnect" % g.name)
    check_host_health(host)
    check_in_step(staying, minimum=int(turns) * (races - 1) // 2)
    for g in staying:
        if "differs" in g.text("halcy.out"):
            fail("%s was told that the machines differ" % g.name)
    # Each defender's own machine was told that its race is destroyed (the others' worlds are the
    # same, as their traces say).
    for slot in defenders:
        game = host if slot == 0 else joined[slot]
        if slot != gone and "told: The campaign is lost" not in game.text("halcy.out"):
            fail("the home of slot %d did not fall" % slot)
    log = host.text("halcy.out")
    departed = log.count("left the game; the computer plays the side")
    if departed != (0 if gone is None else 1):
        fail("the host logged %d departed players" % departed)
    elif gone is not None and "\ntold: " in log.split("left the game")[0]:
        fail("slot %d left only after a race was destroyed" % gone)
    check_played_to_end(host, staying, turns)


def quit_script(folder, signal):
    """The input script of a player who leaves by keys once the driver gives `signal`: Esc, the
    panel's "Quit Game?", and Yes."""
    with open(os.path.join(folder, "script.txt"), "w") as f:
        f.write("waitfor %s\nkey ESC\nwait 300\nuntil Game?\n" % signal + sp.click(YES) + "wait 3000\n")


# Players who leave a war, by the slots that leave and when: at once, one after another (`apart`
# ends of turn of the host), each in its own space turn (`hold`), and a game saved after they left
# and reloaded. In each, two sides the computer plays for departed players follow each other in
# the turn order.
DEPARTED = {
    "departed4": dict(races=4, leavers=(2, 3)),
    "departed4_reload": dict(races=4, leavers=(2, 3), reload=True),
    "departed5_turns": dict(races=5, leavers=(2, 3), hold="space"),
    "departed5_apart": dict(races=5, leavers=(2, 3, 4), apart=10),
    "departed5_last": dict(races=5, leavers=(3, 4), apart=20),
    "departed4_keys": dict(races=4, leavers=(2, 3), hold="space", keys=True),
}


CASES = {"acting": case_acting, "flood": case_flood, "slow": case_slow, "kill": case_kill,
         "kill_turn": case_kill_turn, "kill_ground": case_kill_ground, "window": case_window,
         "war": case_war,
         "three": case_three, "computer": case_computer, "short_of_races": case_short_of_races, "desync": case_desync, "log_flood": case_log_flood,
         "false_checksum": case_false_checksum, "forged_replies": case_forged_replies,
         "host_desync": case_host_desync, "host_watched": case_host_watched,
         "watcher_build": case_watcher_build, "war_fails": case_war_fails,
         "null_flood": case_null_flood, "mix_flood": case_mix_flood, "chat_flood": case_chat_flood,
         "late_replies": case_late_replies,
         "move_flood": case_move_flood, "idle_joins": case_idle_joins, "greedy_joins": case_greedy_joins,
         "cheap_flood": case_cheap_flood, "log_growth": case_log_growth, "forger_slot": case_forger_slot,
         "misnumbered": case_misnumbered, "ring_overrun": case_ring_overrun, "host_forger": case_host_forger,
         "false_conquest": case_false_conquest, "watch_claims": case_watch_claims,
         "foreign_reload": case_foreign_reload, "host_parts": case_host_parts,
         "watch_parts": case_watch_parts, "silent": case_silent, "rejoin": case_rejoin, "orders": case_orders,
}
CASES.update({name: (lambda r, p, s, how=how: departed_war(r, p, s, **how)) for name, how in DEPARTED.items()})
# Players who leave in their own ground turns of a war of five races (see departed_ground): two of
# them, and three. (A case's name, with the process id, names the session: it is kept short.)
CASES.update({"autoload6": lambda r, p, s: autosave_loaded(r, p, s, 6),
              "autoload7": lambda r, p, s: autosave_loaded(r, p, s, 7)})
CASES.update({"ground5_two": lambda r, p, s: departed_ground(r, p, s, 5, (2, 3), computer=1),
              "ground5_three": lambda r, p, s: departed_ground(r, p, s, 5, (2, 3, 4), computer=1),
              "ground5_slow": case_ground5_slow})
# A computer's conquest of human homes (see computer_conquest): of one in a war of four races, with
# and without a watcher, and with a third player gone first; of two at once in a war of five, the
# host's own among them; of three of five, the host's first, whose machine then shows the news of
# the later losses in a box that waits for a reader while the computer plays on.
CASES.update({"conquest4": lambda r, p, s: computer_conquest(r, p, s, 4, (2,)),
              "conquest4_alone": lambda r, p, s: computer_conquest(r, p, s, 4, (2,), watcher=False),
              "conquest4_gone": lambda r, p, s: computer_conquest(r, p, s, 4, (2,), gone=3),
              "conquest5_homes": lambda r, p, s: computer_conquest(r, p, s, 5, (0, 3)),
              "conquest5_three": lambda r, p, s: computer_conquest(r, p, s, 5, (0, 2, 3))})


def run_case(prefix, play):
    """Runs a case in a new folder: play(root, port) with a free block of ports, then every program's
    end, log and standard error are checked (and the folder kept or removed). The exit status."""
    root = tempfile.mkdtemp(prefix=prefix)
    port = port_block()
    try:
        play(root, port)
    finally:
        if not sp.finish(root, [], expected=expected_reports, killed=KILLED):
            failures.append("the end of the run")
    if failures:
        print("%d failure(s) in case %s" % (len(failures), CASE))
        return 1
    print("ok: case %s" % CASE)
    return 0


def main():
    return run_case("halcy-hostile-", lambda root, port: CASES[CASE](root, port, "%s%d" % (CASE, os.getpid())))


if __name__ == "__main__":
    sys.exit(main())
