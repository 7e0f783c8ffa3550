#!/usr/bin/env python3
"""Two game programs in real windows on one X display play a network battle, driven by real X
input (xdotool's XTest events: the pointer moves, clicks and keys a person makes).

play_in_windows.py HALCY MKDATA     (run under xvfb-run; needs xdotool)

The two windows stand on one another at the corner of the display; the one a player works in is
raised and has the keyboard. The host creates the game on the set-up screens and takes the
first race, the other program joins and takes the second; the host starts. Each plays two turns
through the map screen: the turn summary's OK, in the first turn a move of a unit by clicks, End Turn
and Yes. While
one plays, the other waits and names whom it waits for; the host sends a chat line from the chat
screen (F5) in the other's first turn, which shows at once on the other's map, and the other sends
one while the host reads its second turn's summary, where it shows at once in a notice over the
summary, which the host closes with a click on it.
The driver learns what a program shows by asking it (HALCY_PROBE_DIR, as an input script's `until`).

At every page where a program waits the test keeps two pictures: the window as the X server shows
it (its pixels, read through Xlib) and the program's own page (its Shift+F8 dump), as PNG files
(HALCY_TEST_KEEP keeps them), and requires the window to show the program's page (but for the
pointer and the map's animation). Checked too: every move took the unit off its hex, both programs
played their turns and their ends of turn agree with the same world checksum (HALCY_NET_TRACE),
each received the other's chat line, nothing was dropped and no End Turn was refused.
"""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, MKDATA = sys.argv[1], sys.argv[2]
sys.argv[3:] = ["screens"]
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import pcx_pages  # noqa: E402

TIME_SCALE = float(os.environ.get("HALCY_TEST_TIME_SCALE", "1"))
STEP_TIMEOUT = 20.0 * TIME_SCALE
TURNS = 2
# Where the pointer rests when the other window comes up: inside both windows (they stand on one
# another) and away from the map's scrolling edges, so that the window left behind sees the pointer
# stop there and never at its edge.
PARK = (590, 40)

from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand, as in the headless test)
NOTICE = (400, 215)
# The moves: (clicks that pick the unit, the unit's place, the lit hex it goes to), by turn. Only
# the first turn's view is known beforehand: a waiting machine's view follows the other side's
# moves, so later turns start wherever those led.
MOVES = {
    "host": {1: ([(53, 353), UNIT_NEXT], (97, 278), (187, 278))},
    "alpha": {1: ([(457, 228)], (457, 228), (367, 228))},
}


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
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the X display %r" % os.environ.get("DISPLAY"))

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
    def __init__(self, root, name, port, x_display):
        self.name, self.x_display = name, x_display
        self.folder = os.path.join(root, name)
        self.probe = os.path.join(root, name + "_probe")
        os.makedirs(self.probe)
        subprocess.run([MKDATA, self.folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        os.makedirs(os.path.join(self.folder, "log"), exist_ok=True)
        with open(os.path.join(self.folder, "log", "halcy.cfg"), "a") as cfg:
            cfg.write("\nSUPERFAST 1\n")
        env = dict(os.environ)
        env.update({"HALCY_HOME": self.folder, "HALCY_NET_PORT": str(port), "HALCY_NET_TRACE": "1",
                    "HALCY_WINDOW": "1", "HALCY_PROBE_DIR": self.probe})
        for key in ("HALCY_HEADLESS", "HALCY_SCRIPT", "HALCY_NET_ROLE", "HALCY_NET_BIND", "HALCY_NET_HOSTS",
                    "HALCY_NET_SLOT", "HALCY_NET_TURNS"):
            env.pop(key, None)
        self.proc = subprocess.Popen([HALCY], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.folder, "stderr.txt"), "w"))
        self.window = None
        self.dumps = 0
        self.pictures = []

    raised = None

    def find_window(self):
        end = time.monotonic() + STEP_TIMEOUT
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
        end = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < end:
            if not self.alive():
                raise Failure("%s ended while the test waited for %r" % (self.name, text))
            if self.shows(text):
                return
            time.sleep(0.1)
        raise Failure("%s did not show %r in time" % (self.name, text))

    def activate(self):
        """Brings this window up and gives it the keyboard, as a person who turns to it: the pointer
        rests at PARK meanwhile. (No window manager does this here.)"""
        if Program.raised is self:
            xdotool("windowfocus", "--sync", self.window)
            return
        if Program.raised is not None:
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
        self.keys(*[("space" if c == " " else c.lower()) for c in text] + ["Return"])
        time.sleep(0.1)

    def picture(self, label):
        """The window's pixels and the program's own page, kept as PNG; the window must show the
        page. Returns the page."""
        self.activate()
        time.sleep(0.3 * TIME_SCALE)
        shown = self.x_display.window_rgb(self.window)
        path = os.path.join(self.folder, "dump%d.pcx" % self.dumps)
        page = None
        # A key lost on a busy display is pressed again, as a person would.
        for _ in range(3):
            xdotool("key", "shift+F8")
            end = time.monotonic() + STEP_TIMEOUT / 3
            while time.monotonic() < end and page is None:
                try:
                    page = pcx_pages.read_pcx(path)
                except (OSError, ValueError):
                    time.sleep(0.1)
            if page is not None:
                break
            xdotool("windowfocus", "--sync", self.window)
        if page is None:
            raise Failure("%s: no screen dump %s" % (self.name, path))
        self.dumps += 1
        width, height, pixels, palette = page
        stem = os.path.join(os.path.dirname(self.folder), "%s_%02d_%s" % (self.name, len(self.pictures), label))
        pcx_pages.write_png(stem + "_page.png", width, height, pixels, palette)
        write_rgb_png(stem + "_window.png", 640, 480, shown)
        self.pictures.append(stem)
        page_rgb = b"".join(palette[3 * p:3 * p + 3] for p in pixels)
        differ = sum(1 for i in range(0, len(shown), 3) if shown[i:i + 3] != page_rgb[i:i + 3])
        # The pointer (the game draws its own) and the map's turning planets may differ.
        if differ > 0.03 * width * height:
            raise Failure("%s: the window does not show the program's page at %s: %d pixels differ (%s)" %
                          (self.name, label, differ, stem))
        return page


def write_rgb_png(path, width, height, rgb):
    import struct
    import zlib
    raw = b"".join(b"\0" + rgb[r * width * 3:(r + 1) * width * 3] for r in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def area(page, x, y):
    width, _, pixels, _ = page
    return b"".join(pixels[r * width + x - 16:r * width + x + 16] for r in range(y - 10, y + 22))


def to_setup(p):
    # The opening film and the title show no text to wait for: a person waits a moment too.
    time.sleep(2.0 * TIME_SCALE)
    p.click(INTRO_BUTTON, 0.8)
    p.click(TITLE_START, 0.8)
    p.click(BATTLES_NETWORK, 0.8)
    p.until("Multi-Player Setup")


def set_up(host, alpha):
    for p in (host, alpha):
        to_setup(p)
    host.click(SETUP_CREATE)
    host.click(SETUP_FIRST_LIST)
    host.click(SETUP_NAME)
    host.type_text("GAMEP")
    host.click(SETUP_START)
    host.until("Select race")
    host.click((276, 118))
    host.type_text("HOST")
    host.click(BACKGROUND)
    alpha.click(SETUP_FIRST_LIST)
    alpha.click(SETUP_START)
    alpha.until("GAMEP")
    alpha.click(SETUP_FIRST_LIST)
    alpha.click(SETUP_START)
    alpha.until("Select race")
    alpha.until("HOST")
    alpha.click((276, 160))
    alpha.type_text("ALPHA")
    alpha.click(BACKGROUND)
    host.until("ALPHA")
    host.until("2 in session")
    host.picture("race_slots")
    alpha.picture("race_slots")
    host.click(SLOT_START)


def move(p, turn):
    if turn not in MOVES[p.name]:
        return
    picks, unit, to = MOVES[p.name][turn]
    for xy in picks:
        p.click(xy, 0.4)
    before = p.picture("turn%d_unit_picked" % turn)
    p.click(to, 1.0)
    after = p.picture("turn%d_unit_moved" % turn)
    if area(before, *unit) == area(after, *unit):
        raise Failure("%s: the unit at %d,%d did not move in turn %d" % (p.name, unit[0], unit[1], turn))
    p.click(UNIT_EXIT)


def end_turn(p):
    p.click(END_TURN, 0.3)
    p.click(YES, 0.3)


def chat(p, text, label):
    p.keys("F5")
    time.sleep(0.3)
    p.click(CHAT_INPUT)
    p.type_text(text)
    p.picture(label)
    p.click(CHAT_EXIT, 0.3)


def play(host, alpha):
    for turn in range(1, TURNS + 1):
        # The host's turn; the other waits and says for whom.
        host.until("Space Turn %d" % turn)
        host.picture("turn%d_summary" % turn)
        alpha.until(", HOST")
        alpha.picture("turn%d_waits_for_host" % turn)
        if turn == 2:
            # A chat line while the host reads its summary: it shows at once in a notice over the
            # summary, which a click on it closes.
            chat(alpha, "HI HOST", "turn%d_chat_to_host" % turn)
            host.until("HI HOST")
            host.picture("turn%d_summary_with_chat" % turn)
            host.click(NOTICE)
            if host.shows("HI HOST"):
                raise Failure("the host's click on the notice did not close it")
            host.picture("turn%d_summary_notice_closed" % turn)
        host.click(SUMMARY_OK, 0.5)
        move(host, turn)
        end_turn(host)
        # The other's turn.
        alpha.until("Space Turn %d" % turn)
        alpha.picture("turn%d_summary" % turn)
        alpha.click(SUMMARY_OK, 0.5)
        host.until(", ALPHA")
        host.picture("turn%d_waits_for_alpha" % turn)
        if turn == 1:
            chat(host, "HI ALPHA", "turn%d_chat_to_alpha" % turn)
            alpha.until("HI ALPHA")
            alpha.picture("turn%d_chat_on_map" % turn)
        move(alpha, turn)
        end_turn(alpha)
    host.until("Space Turn %d" % (TURNS + 1))
    host.picture("turn%d_summary" % (TURNS + 1))


def check_logs(programs):
    def read(p, file):
        try:
            with open(os.path.join(p.folder, file), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    traces = {p.name: [l for l in read(p, "log/nettrace.txt").splitlines() if l] for p in programs}
    for name, lines in traces.items():
        if len(lines) < 2 * TURNS:
            raise Failure("%s wrote %d ends of turn" % (name, len(lines)))
    shortest = min(len(t) for t in traces.values())
    if traces["host"][:shortest] != traces["alpha"][:shortest]:
        raise Failure("the ends of turn differ:\n%s\n---\n%s" % ("\n".join(traces["host"]), "\n".join(traces["alpha"])))
    for p, other, line in ((programs[0], "alpha", "HI HOST"), (programs[1], "host", "HI ALPHA")):
        log = read(p, "log/halcy.out")
        if not re.search(r"MPP chat: <<< \w+: %s" % line, log):
            raise Failure("%s did not receive the chat line of %s" % (p.name, other))
        for bad in ("message dropped", "MPP desync", "End Turn refused"):
            if bad in log:
                raise Failure("%s logged %r" % (p.name, bad))
    return traces["host"][:shortest]


def main():
    try:
        subprocess.run(["xdotool", "version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    except (OSError, subprocess.CalledProcessError):
        print("SKIP: xdotool is missing (scripts/setup.sh installs it); the windows cannot be driven")
        return 77
    root = tempfile.mkdtemp(prefix="halcy_windows_")
    port = hp.port_block(32000, 90)
    programs = []
    ok = True
    try:
        x_display = XDisplay()
        host = Program(root, "host", port, x_display)
        alpha = Program(root, "alpha", port, x_display)
        programs = [host, alpha]
        for p in programs:
            p.find_window()
        set_up(host, alpha)
        play(host, alpha)
        agreed = check_logs(programs)
        print("ok: %d ends of turn agree on both programs" % len(agreed))
        print("\n".join(agreed))
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL:", e)
        ok = False
        for p in programs:
            # What each window showed when the test gave up.
            try:
                p.activate()
                write_rgb_png(os.path.join(root, "%s_at_failure.png" % p.name), 640, 480,
                              p.x_display.window_rgb(p.window))
            except (Failure, TypeError, ctypes.ArgumentError):
                pass
            for file in ("stderr.txt", "log/halcy.out"):
                try:
                    with open(os.path.join(p.folder, file), errors="replace") as f:
                        print("--- %s %s:\n%s" % (p.name, file, f.read()[-2500:]))
                except OSError:
                    pass
    finally:
        for p in programs:
            if p.alive():
                p.proc.terminate()
                try:
                    p.proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.proc.kill()
                    p.proc.wait()
        for p in programs:
            print("%s pictures:" % p.name, ", ".join(os.path.basename(s) for s in p.pictures))
        if os.environ.get("HALCY_TEST_KEEP"):
            print("kept:", root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
