#!/usr/bin/env python3
"""Two game programs in real windows on one X display play a whole network battle, driven by real X
input (xdotool's XTest events: the pointer moves, clicks and keys a person makes).

play_in_windows.py HALCY MKDATA     (run under xvfb-run; needs xdotool)

The two windows stand on one another at the corner of the display; the one a player works in is
raised and has the keyboard. The host creates the game on the set-up screens and takes the
first race, the other program joins and takes the second; the host starts. Each plays three turns
through the map screen: the turn summary's OK, a move of a unit by clicks in every turn, in the
second turn an attack of the host's destroyer by the other side's, End Turn and Yes: the moves and
the attack of play_by_screens.py, whose input script steps this driver plays by X input. While one
plays, the other waits and names whom it waits for; the host sends a chat line from the chat screen
(F5) in the other's first turn, which shows at once on the other's map, and the other sends one
while the host reads its second turn's summary, where it shows at once in a notice over the
summary, which the host closes with a click on it.
In the host's fourth turn its player saves the game through Options, Files, Save (slot 1), as
save_by_screens.py does; every machine saves. The host's player quits with Esc and Yes; the other
player's game goes on alone, and in its own fourth turn that player quits the same way. Both
programs are started again in new windows on their folders; the host's player loads slot 1 from the
Battles screen's Load and waits for the other side, whose player then loads it too: the machines
meet again and play on, a turn each with a move, where the game was saved.
The driver learns what a program shows by asking it (HALCY_PROBE_DIR, as an input script's `until`).

Every page the driver looks at is taken twice: the window as the X server shows it (its pixels,
read through Xlib) and the program's own page (its Shift+F8 dump); the window must show the
program's page (but for the pointer and the map's animation). HALCY_TEST_KEEP keeps both as PNG
files. At every page where a program waits (when the other's turn begins and after the other's
moves, and while the host waits for the other side after the reload) the page is also compared
with a fresh drawing of it: the page is dumped, the window loses the keyboard to another window and
takes it back (which draws the whole page anew from the program's state), and the page is dumped
again, in one burst of X requests. The map animates in real time meanwhile: where the two differ,
the tiles that change on their own are left out; where they differ beyond those, the pair is taken
again a moment later, as the headless test does, in case a message of the other program changed
the page in between.
Every waiting page is also held against the rules (waiting_views.py, on the view report each program
writes beside its page dump under a test): the waiting side's own units drawn where the world has
them, no unit of another side outside its sight, no figure of another side's unit.
Checked too: every move took the unit off its hex and the attack changed the target's hex (the
pages before and after the click), both programs played their turns and their ends of turn agree
with the same world checksum (HALCY_NET_TRACE) before the save and after the reload, both loaded
the same world, each received the other's chat line, nothing was dropped and no End Turn was
refused.
"""
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the imported drivers leave no cache in the source folder
HALCY, MKDATA = sys.argv[1], sys.argv[2]
del sys.argv[3:]  # the headless drivers read a count of programs there: two
# The moves, the attack, the save and the reload are the headless drivers' input script steps.
import play_by_screens as pbs  # noqa: E402
import save_by_screens as sbs  # noqa: E402
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402
from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand, as in the headless test)

TIME_SCALE = float(os.environ.get("HALCY_TEST_TIME_SCALE", "1"))
# How long a dump key may go unanswered before it is pressed again (a busy display may lose one). A
# wait for what a program shows, or for its window or its end, lasts to the test's own end
# (scripted_programs.test_end): a busy machine's program gets there late.
STEP_TIMEOUT = 20.0 * TIME_SCALE
TURNS = 3
SAVE_TURN = TURNS + 1
# Where the pointer rests when the other window comes up: inside both windows (they stand on one
# another) and away from the map's scrolling edges, so that the window left behind sees the pointer
# stop there and never at its edge.
PARK = (590, 40)
NOTICE = (400, 215)
# The moves after the reload, in the turn the game was saved in: the host's destroyer and the other
# side's cruiser fly two hexes toward each other (the cruiser stands where it stood before its
# third turn's move, which that turn undid).
AFTER_MOVES = {
    "host": pbs.move(pbs.click((457, 378)), (457, 378), (367, 378)),
    "alpha": pbs.move(pbs.click((412, 303)), (412, 303), (322, 303)),
}
# A page dump in an input script, which this driver takes as a picture.
DUMP_LINES = pbs.DUMP.splitlines()[:3]
# Key names of the input scripts that X names otherwise.
KEYSYMS = {"ESC": "Escape", "RETURN": "Return", "SPACE": "space", "DOWN": "Down", "UP": "Up", "LEFT": "Left",
           "RIGHT": "Right"}


class Failure(Exception):
    pass


class XDisplay:
    """The X server's pixels of a window, through Xlib (no program of the image suites is needed)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(self.XImage)]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the X display %r" % os.environ.get("DISPLAY"))
        self.root = self.x.XDefaultRootWindow(self.display)

    def window_rgb(self, window, width=640, height=480):
        """The window's picture as RGB bytes."""
        image = self.x.XGetImage(self.display, window, 0, 0, width, height, 0xFFFFFFFF, 2)
        if not image:
            raise Failure("the X server gave no picture of window %d" % window)
        img = image.contents
        if img.bits_per_pixel != 32:
            self.x.XDestroyImage(image)
            raise Failure("a display of %d bits a pixel" % img.bits_per_pixel)
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        self.x.XDestroyImage(image)
        out = bytearray(width * height * 3)
        for y in range(height):
            row = raw[y * img.bytes_per_line:y * img.bytes_per_line + 4 * width]
            out[y * width * 3:(y + 1) * width * 3:3] = row[2::4]
            out[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
            out[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
        return bytes(out)


def xdotool(*args):
    done = subprocess.run(["xdotool"] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=15)
    if done.returncode != 0:
        raise Failure("xdotool %s: %s" % (" ".join(map(str, args)), done.stderr.decode(errors="replace").strip()))
    return done.stdout.decode().strip()


class Program:
    """One program in its window. A program started again on the same folder (`again`) keeps the
    folder's data kit and saves; its screen dumps are numbered on from those in the folder."""

    raised = None
    everyone = []

    def __init__(self, root, name, port, x_display, again=False):
        self.name, self.x_display = name, x_display
        self.folder = os.path.join(root, name)
        self.life = 2 if again else 1
        self.probe = os.path.join(root, "%s_probe%d" % (name, self.life))
        os.makedirs(self.probe)
        if not again:
            subprocess.run([MKDATA, self.folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            os.makedirs(os.path.join(self.folder, "log"), exist_ok=True)
            with open(os.path.join(self.folder, "log", "halcy.cfg"), "a") as cfg:
                cfg.write("\nSUPERFAST 1\n")
        env = dict(os.environ)
        env.update({"HALCY_HOME": self.folder, "HALCY_NET_PORT": str(port), "HALCY_NET_TRACE": "1",
                    "HALCY_WINDOW": "1", "HALCY_PROBE_DIR": self.probe, "HALCY_TEST": "1"})
        for key in ("HALCY_HEADLESS", "HALCY_SCRIPT", "HALCY_NET_ROLE", "HALCY_NET_BIND", "HALCY_NET_HOSTS",
                    "HALCY_NET_SLOT", "HALCY_NET_TURNS", "HALCY_NET_LOAD", "HALCY_NET_SAVE_TURN"):
            env.pop(key, None)
        self.dumps = len([f for f in os.listdir(self.folder) if re.match(r"dump\d+\.pcx$", f)])
        self.proc = subprocess.Popen([HALCY], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.folder, "stderr.txt"), "a"))
        self.proc.halcy_folder = self.folder  # the name the end of the run gives it
        self.window = None
        self.pictures = []
        Program.everyone.append(self)

    def find_window(self):
        end = sp.test_end()
        while time.monotonic() < end and self.proc.poll() is None:
            try:
                found = xdotool("search", "--onlyvisible", "--pid", self.proc.pid).split()
            except Failure:
                found = []
            if found:
                self.window = int(found[-1])
                xdotool("windowmove", "--sync", self.window, 0, 0)
                return
            time.sleep(0.2)
        raise Failure("%s: no window appeared" % self.name)

    def alive(self):
        return self.proc.poll() is None

    def shows(self, text):
        """Asks the program whether it shows the text now."""
        ask, answer = os.path.join(self.probe, "ask"), os.path.join(self.probe, "answer")
        with open(ask + ".part", "w") as f:
            f.write(text + "\n")
        os.rename(ask + ".part", ask)
        end = time.monotonic() + 5.0 * TIME_SCALE
        while time.monotonic() < end and self.alive():
            if os.path.exists(answer):
                with open(answer) as f:
                    lines = f.read().split("\n")
                os.remove(answer)
                if len(lines) > 1 and lines[1] == text:
                    return lines[0] == "1"
            time.sleep(0.02)
        if os.path.exists(ask):
            os.remove(ask)
        return False

    def until(self, text):
        end = sp.test_end()
        while time.monotonic() < end:
            if not self.alive():
                raise Failure("%s ended while the test waited for %r" % (self.name, text))
            if self.shows(text):
                return
            time.sleep(0.1)
        raise Failure("%s did not show %r in time" % (self.name, text))

    def activate(self):
        """Brings this window up and gives it the keyboard, as a person who turns to it: the pointer
        rests at PARK meanwhile. (No window manager does this here, nor takes the keyboard away.)"""
        if Program.raised is self:
            return
        if Program.raised is not None and Program.raised.alive():
            xdotool("mousemove", "--window", Program.raised.window, PARK[0], PARK[1])
            time.sleep(0.05)
        xdotool("windowraise", self.window)
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, PARK[0], PARK[1])
        time.sleep(0.1)
        Program.raised = self

    def click(self, xy, settle=0.15):
        self.activate()
        xdotool("mousemove", "--window", self.window, xy[0], xy[1])
        time.sleep(0.05)
        xdotool("click", 1)
        time.sleep(settle * TIME_SCALE)

    def keys(self, *names):
        self.activate()
        for name in names:
            xdotool("key", "--delay", 30, name)
            time.sleep(0.03)

    def type_text(self, text):
        self.play(sp.type_text(text), "type_text")

    def other_window(self):
        """A window to hand the keyboard to for a moment: another program's, else the display's root."""
        for p in Program.everyone:
            if p is not self and p.window is not None and p.alive():
                return p.window
        return self.x_display.root

    def read_dumps(self, count, again):
        """The next `count` screen dumps; a dump key lost on a busy display is pressed again (`again`),
        as a person would."""
        pages = []
        for _ in range(3):
            end = time.monotonic() + STEP_TIMEOUT / 3
            while time.monotonic() < end and len(pages) < count:
                path = os.path.join(self.folder, "dump%d.pcx" % (self.dumps + len(pages)))
                try:
                    page = pcx_pages.read_pcx(path)
                    # A file still being written decodes short.
                    if len(page[2]) == page[0] * page[1]:
                        pages.append(page)
                        continue
                except (OSError, ValueError):
                    pass
                time.sleep(0.03)
            if len(pages) == count:
                break
            again()
        if len(pages) < count:
            raise Failure("%s: no screen dump dump%d.pcx" % (self.name, self.dumps + len(pages)))
        self.dumps += count
        return pages

    def picture(self, label, fresh=False):
        """The window's pixels and the program's own page, kept as PNG; the window must show the
        page. With `fresh`, a second page is dumped at once after the window lost the keyboard and
        took it back, which draws the whole page anew. Returns the page (with `fresh`, both)."""
        self.activate()
        time.sleep(0.2 * TIME_SCALE)
        shown = self.x_display.window_rgb(self.window)
        if fresh:
            # One burst of X requests: the dump key, the keyboard lost and taken back, the dump key
            # again, so that little real time passes between the two pages.
            xdotool("key", "shift+F8", "windowfocus", "--sync", self.other_window(), "windowfocus", "--sync",
                    self.window, "key", "shift+F8")
        else:
            xdotool("key", "shift+F8")
        pages = self.read_dumps(2 if fresh else 1, lambda: (xdotool("windowfocus", "--sync", self.window),
                                                              xdotool("key", "shift+F8")))
        width, height, pixels, palette = pages[0]
        stem = os.path.join(os.path.dirname(self.folder), "%s%d_%02d_%s" % (self.name, self.life, len(self.pictures),
                                                                          label))
        self.pictures.append(stem)
        if KEEP:
            pcx_pages.write_png(stem + "_page.png", width, height, pixels, palette)
            if fresh:
                pcx_pages.write_png(stem + "_fresh.png", *pages[1])
            write_rgb_png(stem + "_window.png", 640, 480, shown)
        differ = len(differing_pixels(shown, page_rgb(pages[0]), 3 * width, 3))
        # The pointer (the game draws its own) and the map's turning planets may differ.
        if differ > 0.03 * width * height:
            raise Failure("%s: the window does not show the program's page at %s: %d pixels differ (%s)" %
                          (self.name, label, differ, stem))
        return pages if fresh else pages[0]

    def animation(self, count=6, pause=0.2):
        """The tiles of the page that change on their own (the map's turning planets, cycling
        overlays and blinking labels): pages dumped a moment apart with nothing else done. A marker
        that turns round its hex changes other tiles at each step: the pages span a second or more,
        so that every tile of its round is seen to change."""
        self.activate()
        pages = []
        for _ in range(count):
            xdotool("key", "shift+F8")
            pages += self.read_dumps(1, lambda: xdotool("key", "shift+F8"))
            time.sleep(pause)
        tiles = set()
        for a, b in zip(pages, pages[1:]):
            tiles |= differing_tiles(a, b)
        return tiles

    def waits(self, label):
        """A page where the program waits: the window shows it and it is the page a fresh drawing
        gives. The map animates in real time, also between the two dumps of a pair: where the pair
        differs, the tiles that change on their own (see animation) are left out of the comparison.
        A message of the other program may still change the page between the two dumps; then a
        second pair is taken a moment later, and the first may differ only when the page moved on
        before the second."""
        first = self.picture(label, fresh=True)
        if first[0][2] == first[1][2]:
            WAITS["the same"] += 1
            return
        animated = self.animation()
        if stale_beyond(first[0], first[1], animated) is None:
            WAITS["the same but for the animation"] += 1
            return
        WAITS["taken again"] += 1
        time.sleep(0.5)
        second = self.picture(label + "_again", fresh=True)
        animated |= self.animation()
        moved_on = stale_beyond(first[1], second[0], animated) is not None
        for shown, fresh in (second,) if moved_on else (first, second):
            stale = stale_beyond(shown, fresh, animated)
            if stale:
                raise Failure("%s: the waiting page %s differs from a fresh drawing in %d pixels within %s" %
                              (self.name, label, stale[0], stale[1]))

    def play(self, script, label):
        """Plays steps of a headless input script by X input: `move`, `click`, `key`, `wait` (in
        real time), `until`, and a page dump, which is taken as a picture. The headless drivers'
        marks of a move or an attack (a wait of 301 or 303 ms and two waits that carry the place
        of the unit or the target) are checked as they check them: the next two pictures, before
        and after the click, differ there."""
        lines = [line for line in script.splitlines() if line]
        pages, marks = [], []
        i = 0
        while i < len(lines):
            if lines[i:i + 3] == DUMP_LINES:
                pages.append(self.picture("%s_%d" % (label, len(pages))))
                i += 3
                continue
            command, _, rest = lines[i].partition(" ")
            words = rest.split()
            if command == "wait" and words[0] in ("301", "303"):
                if i + 2 >= len(lines) or not all(l.startswith("wait ") for l in lines[i + 1:i + 3]):
                    raise Failure("a mark without the place it marks in %s" % label)
                kind = "move" if words[0] == "301" else "attack"
                marks.append((kind, int(lines[i + 1].split()[1]), int(lines[i + 2].split()[1]), len(pages)))
                i += 3
                continue
            if command == "wait":
                time.sleep(int(words[0]) / 1000.0)
            elif command == "move":
                self.activate()
                xdotool("mousemove", "--window", self.window, int(words[0]), int(words[1]))
            elif command == "click":
                self.click((int(words[0]), int(words[1])), 0)
            elif command == "key":
                name = words[0]
                self.keys(KEYSYMS.get(name, name.lower() if len(name) == 1 else name))
            elif command == "until":
                self.until(rest)
            elif command == "meet":
                pass  # a headless run's stop for the other programs' pages: this driver looks itself
            else:
                raise Failure("%s: a step this driver does not play: %r" % (label, lines[i]))
            i += 1
        for kind, x, y, at in marks:
            if at + 1 >= len(pages):
                raise Failure("%s: no pictures of the %s" % (label, kind))
            if area(pages[at], x, y) == area(pages[at + 1], x, y):
                raise Failure("%s: the %s at %d,%d changed nothing there (%s)" %
                              (self.name, kind, x, y, self.pictures[-(len(pages) - at - 1)]))
        return pages


KEEP = bool(os.environ.get("HALCY_TEST_KEEP"))
# How the waiting pages compared with their fresh drawings.
WAITS = {"the same": 0, "the same but for the animation": 0, "taken again": 0}
TILE = 16


def page_rgb(page):
    """A dumped page's pixels as RGB bytes."""
    pixels, palette = page[2], page[3]
    out = bytearray(3 * len(pixels))
    for channel in range(3):
        out[channel::3] = pixels.translate(bytes(palette[channel::3]))
    return bytes(out)


def differing_pixels(a, b, row_bytes, size=1):
    """The pixel numbers at which two pictures of `size` bytes a pixel differ (rows compared whole first)."""
    differ = []
    for top in range(0, min(len(a), len(b)), row_bytes):
        row_a, row_b = a[top:top + row_bytes], b[top:top + row_bytes]
        if row_a != row_b:
            differ += [(top + i) // size for i in range(0, len(row_a), size) if row_a[i:i + size] != row_b[i:i + size]]
    return differ


def differing_tiles(a, b):
    """The TILE x TILE squares in which two pages differ."""
    width = a[0]
    return {(i % width // TILE, i // width // TILE) for i in differing_pixels(a[2], b[2], width)}


def stale_beyond(shown, fresh, animated):
    """How many pixels of a page differ from its fresh drawing outside the animated tiles, and the
    box round them; None when none does."""
    width, height = shown[0], shown[1]
    if fresh[0] != width or fresh[1] != height:
        return (width * height, "a page of another size")
    differ = [i for i in differing_pixels(shown[2], fresh[2], width)
              if (i % width // TILE, i // width // TILE) not in animated]
    if not differ:
        return None
    xs, ys = [i % width for i in differ], [i // width for i in differ]
    return (len(differ), "x %d..%d, y %d..%d" % (min(xs), max(xs), min(ys), max(ys)))


def write_rgb_png(path, width, height, rgb):
    import struct
    import zlib
    raw = b"".join(b"\0" + rgb[r * width * 3:(r + 1) * width * 3] for r in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


area = pbs.area


def set_up(host, alpha):
    for p in (host, alpha):
        # The opening film and the title show no text to wait for: a person waits a moment too.
        time.sleep(0.5 * TIME_SCALE)
        p.play(sp.to_setup(), "to_setup")
    host.click(SETUP_CREATE)
    host.click(SETUP_FIRST_LIST)
    host.click(SETUP_NAME)
    host.type_text("GAMEP")
    host.click(SETUP_START)
    host.until("Select race")
    host.click(pbs.row_name(0))
    host.type_text("HOST")
    host.click(BACKGROUND)
    alpha.click(SETUP_FIRST_LIST)
    alpha.click(SETUP_START)
    alpha.until("GAMEP")
    alpha.click(SETUP_FIRST_LIST)
    alpha.click(SETUP_START)
    alpha.until("Select race")
    alpha.until("HOST")
    alpha.click(pbs.row_name(1))
    alpha.type_text("ALPHA")
    alpha.click(BACKGROUND)
    host.until("ALPHA")
    host.until("2 in session")
    host.picture("race_slots")
    alpha.picture("race_slots")
    host.click(SLOT_START)


def end_turn(p):
    p.click(END_TURN, 0.3)
    p.click(YES, 0.3)


def chat(p, text, label):
    """A chat line sent from the chat screen while the other plays: the screen with the line is a
    page where the program waits too."""
    p.keys("F5")
    time.sleep(0.3)
    p.click(CHAT_INPUT)
    p.type_text(text)
    p.waits(label)
    p.click(CHAT_EXIT, 0.3)


def turn(player, waiter, number, moves, summary=True, reading=None, on_map=None):
    """One player's turn while the other waits: the summary's OK (none where the turn goes on after
    a reload), the moves, End Turn and Yes. The waiting page is looked at when the turn begins and
    after the moves. `reading` is done while the player reads the summary, `on_map` after its OK."""
    if summary:
        player.until("Space Turn %d" % number)
        player.picture("turn%d_summary" % number)
    waiter.until(", " + player.name.upper())
    waiter.waits("turn%d_waits_for_%s" % (number, player.name))
    if reading:
        reading()
    if summary:
        player.click(SUMMARY_OK, 0.5)
    if on_map:
        on_map()
    player.play(moves, "turn%d_move" % number)
    waiter.waits("turn%d_%s_moved" % (number, player.name))
    end_turn(player)


def play(host, alpha):
    def chat_to_host():
        # A chat line while the host reads its summary: it shows at once in a notice over the
        # summary, which a click on it closes.
        chat(alpha, "HI HOST", "turn2_chat_to_host")
        host.until("HI HOST")
        host.picture("turn2_summary_with_chat")
        host.click(NOTICE)
        if host.shows("HI HOST"):
            raise Failure("the host's click on the notice did not close it")
        host.picture("turn2_summary_notice_closed")

    def chat_to_alpha():
        # A chat line while the other plays: it shows at once on its map.
        chat(host, "HI ALPHA", "turn1_chat_to_alpha")
        alpha.until("HI ALPHA")
        alpha.picture("turn1_chat_on_map")

    for number in range(1, TURNS + 1):
        turn(host, alpha, number, pbs.HOST_MOVES[number], reading=chat_to_host if number == 2 else None)
        turn(alpha, host, number, pbs.ALPHA_MOVES[number], on_map=chat_to_alpha if number == 1 else None)


def ended(programs):
    """Waits until every program has ended; Failure when one goes on."""
    end = sp.test_end()
    while time.monotonic() < end and any(p.alive() for p in programs):
        time.sleep(0.1)
    for p in programs:
        if p.alive():
            raise Failure("%s did not end when its player quit" % p.name)
        if p.proc.returncode != 0:
            raise Failure("%s ended with status %d when its player quit" % (p.name, p.proc.returncode))
    Program.raised = None


def save_and_quit(host, alpha):
    """The host's player saves in its fourth turn; every machine saves. The host's player quits; the
    other player's game goes on alone, and that player quits in its own turn."""
    host.until("Space Turn %d" % SAVE_TURN)
    host.picture("turn%d_summary" % SAVE_TURN)
    alpha.until(", HOST")
    alpha.waits("turn%d_waits_for_host" % SAVE_TURN)
    host.click(SUMMARY_OK, 0.5)
    host.play(sbs.save_by_screens(), "save")
    save = lambda p: os.path.join(p.folder, "save", "game%d.sav" % sbs.SAVE_SLOT)
    end = sp.test_end()
    while time.monotonic() < end and not (all(os.path.exists(save(p)) for p in (host, alpha)) and "network save "
                                           "into game%d.sav done" % sbs.SAVE_SLOT in read(alpha, "log/halcy.out")):
        time.sleep(0.1)
    if not all(os.path.exists(save(p)) for p in (host, alpha)):
        raise Failure("the network save was not made on both machines")
    alpha.waits("saved_waits_for_host")
    host.click(sbs.SAVE_CANCEL, 0.3)
    host.picture("saved_map")
    host.play(sbs.quit_by_keys(), "quit")
    alpha.until("network game was lost")
    alpha.picture("host_gone")
    alpha.until("Space Turn %d" % SAVE_TURN)
    alpha.picture("turn%d_summary_alone" % SAVE_TURN)
    alpha.click(SUMMARY_OK, 0.5)
    alpha.play(sbs.quit_by_keys(), "quit")
    ended([host, alpha])


def reload_and_play_on(root, port, x_display):
    """Both programs started again in new windows: the host's player loads the save and waits for
    the other side, whose player loads it too; the game goes on in the host's turn where it was
    saved, a turn each with a move."""
    host = Program(root, "host", port, x_display, again=True)
    host.find_window()
    host.play(sbs.load_by_screens(), "load")
    host.until("Waiting for Hressa")
    host.waits("reload_waits_for_alpha")
    alpha = Program(root, "alpha", port, x_display, again=True)
    alpha.find_window()
    alpha.play(sbs.load_by_screens(), "load")
    host.until("Main")
    host.picture("reloaded_map")
    turn(host, alpha, SAVE_TURN, AFTER_MOVES["host"], summary=False)
    turn(alpha, host, SAVE_TURN, AFTER_MOVES["alpha"])
    host.until("Space Turn %d" % (SAVE_TURN + 1))
    host.picture("turn%d_summary" % (SAVE_TURN + 1))
    alpha.until(", HOST")
    alpha.waits("turn%d_waits_for_host" % (SAVE_TURN + 1))
    return host, alpha


def read(p, file):
    return sp.read(p.folder, file)


def wait_for_ends(programs, least):
    """Until every program has written at least `least` ends of turn (a program hears the last turn's
    end after the one that ended it, later on a busy machine), bounded by the test's own time."""
    written = lambda: all(len([l for l in read(p, "log/nettrace.txt").splitlines() if l]) >= least for p in programs)
    sp.wait_for(written, sp.time_left(), [p.proc for p in programs])


def set_logs_aside(programs, label):
    for p in programs:
        for file in ("nettrace.txt", "halcy.out"):
            path = os.path.join(p.folder, "log", file)
            if os.path.exists(path):
                os.replace(path, os.path.join(p.folder, "log", "%s_%s" % (label, file)))


def check_logs(programs, label, least, chat):
    """The ends of turn of a life of the programs (its logs set aside under `label`): at least
    `least` on each, the same on both; nothing dropped; with `chat`, each received the other's line."""
    traces = {p.name: [l for l in read(p, "log/%s_nettrace.txt" % label).splitlines() if l] for p in programs}
    for name, lines in traces.items():
        if len(lines) < least:
            raise Failure("%s: %s wrote %d ends of turn, not %d" % (label, name, len(lines), least))
    shortest = min(len(t) for t in traces.values())
    if traces["host"][:shortest] != traces["alpha"][:shortest]:
        raise Failure("%s: the ends of turn differ:\n%s\n---\n%s" % (label, "\n".join(traces["host"]),
                                                                    "\n".join(traces["alpha"])))
    for p in programs:
        log = read(p, "log/%s_halcy.out" % label)
        for bad in sbs.BAD:
            if bad in log:
                raise Failure("%s: %s logged %r" % (label, p.name, bad))
    if chat:
        for p, other, line in ((programs[0], "alpha", "HI HOST"), (programs[1], "host", "HI ALPHA")):
            if not re.search(r"MPP chat: <<< \w+: %s" % line, read(p, "log/%s_halcy.out" % label)):
                raise Failure("%s did not receive the chat line of %s" % (p.name, other))
    return traces["host"][:shortest]


def end_programs(root, ok):
    """Ends every program still running (sp.stop: SIGTERM, as its window's close does, then by force)
    and the run (sp.finish: the check of every log, standard error and end, the folder kept with
    HALCY_TEST_KEEP); returns whether the run passed."""
    sp.stop(*[p.proc for p in Program.everyone])
    for p in Program.everyone:
        print("%s (life %d) pictures:" % (p.name, p.life), ", ".join(os.path.basename(s) for s in p.pictures))
    return sp.finish(root, [p.proc for p in Program.everyone]) and ok


def main():
    try:
        subprocess.run(["xdotool", "version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    except (OSError, subprocess.CalledProcessError):
        print("SKIP: xdotool is missing (scripts/setup.sh installs it); the windows cannot be driven")
        return 77
    root = tempfile.mkdtemp(prefix="halcy_windows_")
    port = hp.port_block()
    ok = True
    try:
        x_display = XDisplay()
        host = Program(root, "host", port, x_display)
        alpha = Program(root, "alpha", port, x_display)
        for p in (host, alpha):
            p.find_window()
        started = time.monotonic()
        set_up(host, alpha)
        print("set up in %.0f s" % (time.monotonic() - started))
        play(host, alpha)
        print("%d turns each played in %.0f s" % (TURNS, time.monotonic() - started))
        save_and_quit(host, alpha)
        print("saved and ended in %.0f s" % (time.monotonic() - started))
        set_logs_aside([host, alpha], "first")
        before = check_logs([host, alpha], "first", 2 * TURNS, True)
        host, alpha = reload_and_play_on(root, port, x_display)
        print("reloaded and played on in %.0f s" % (time.monotonic() - started))
        # The last turn's end is written once both programs have heard it.
        wait_for_ends([host, alpha], 2)
        for p in (host, alpha):
            p.proc.terminate()
        for p in (host, alpha):
            p.proc.wait(timeout=10)
        set_logs_aside([host, alpha], "second")
        after = check_logs([host, alpha], "second", 2, False)
        loaded = {p.name: re.findall(r"MPP reconnect: loaded world checksum (-?\d+)", read(p, "log/second_halcy.out"))
                  for p in (host, alpha)}
        if not loaded["host"] or loaded["host"] != loaded["alpha"]:
            raise Failure("the machines loaded different worlds: %s" % loaded)
        # The traces count the space turns from 0.
        if "space turn %d, player 0," % (SAVE_TURN - 1) not in after[0]:
            raise Failure("the game did not go on in the turn it was saved in: %s" % after[0])
        # What each waiting page showed, held against the rules on the view report beside it.
        faults = waiting_views.check_run(root, ["host", "alpha"])
        if faults:
            raise Failure("; ".join(faults[:8]))
        print("ok: %d ends of turn agree on both programs before the save, %d after the reload" %
              (len(before), len(after)))
        print("\n".join(before + ["--- reloaded"] + after))
        print("waiting pages against their fresh drawings: %s" % ", ".join("%d %s" % (n, k) for k, n in WAITS.items()))
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL:", e)
        ok = False
        for p in Program.everyone:
            # What each window showed when the test gave up.
            try:
                if p.alive() and KEEP:
                    p.activate()
                    write_rgb_png(os.path.join(root, "%s%d_at_failure.png" % (p.name, p.life)), 640, 480,
                                  p.x_display.window_rgb(p.window))
            except (Failure, TypeError, ctypes.ArgumentError):
                pass
        for p in Program.everyone[-2:]:
            for file in ("stderr.txt", "log/halcy.out"):
                print("--- %s %s:\n%s" % (p.name, file, read(p, file)[-2500:]))
    finally:
        ok = end_programs(root, ok)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
