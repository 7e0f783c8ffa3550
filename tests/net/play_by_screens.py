#!/usr/bin/env python3
"""Two real game programs play a network battle as two people do: by clicks and keys alone.

play_by_screens.py HALCY MKDATA two|three

Each program runs headless in a game folder of its own with the data kit and an input script; no
script of the network layer plays for it (HALCY_NET_TRACE only writes the whole world's checksum
at every end of turn). The host creates the game on the set-up screens and takes the first race,
the second program joins and takes the second; the host starts. Then each plays its turns through
the map screen: the turn summary's OK, in every turn a move of a unit by clicks (picked by a click,
or by a click and Next, moved by a click on a lit hex), in the second an attack of the other side's
destroyer by a click on it, End Turn and Yes. While one plays, the other waits: its panel and help
line name the race and the player it waits for, which its script waits to see (`until`), and it
sends a chat line from the chat screen (F5), which the other shows at once. With three, a third
program joins, claims no race and watches every turn. Every page on which a program waits, when
the other's turn begins and after its moves, is dumped twice: as shown, and after the window lost
and took the focus again, which draws the whole page anew (HALCY_TEST_KEEP keeps the pages).

Checked: every move took the unit off its hex and the attack changed the target's hex (the pages
before and after the click), every waiting page is the page its fresh drawing gives and shows what
the rules let the waiting side see (waiting_views.py, on the view report beside each page), both programs
played three turns each, their ends of turn agree with the same world checksum, nothing was dropped
and no program reported a fault, each received the other's chat line, and no program's End Turn was
refused.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HALCY, MKDATA = sys.argv[1], sys.argv[2]
THREE = len(sys.argv) > 3 and sys.argv[3] == "three"
sys.argv[3:] = ["screens"]
import hostile_peers as hp  # noqa: E402  (the port blocks the network scripts share out)
import pcx_pages  # noqa: E402
import scripted_programs as sp  # noqa: E402
import waiting_views  # noqa: E402

from scripted_programs import TIME_SCALE, click, to_setup, type_text  # noqa: E402,F401  (the shared steps)
TURNS = 3
LEFT = "A player has left the game"

from screen_places import *  # noqa: E402,F401,F403  (where the widgets stand)


MOVE_MARK = "wait 301\n"  # a wait no other step uses
DUMP = "down SHIFT\nkey F8\nup SHIFT\nwait 100\n"
# A waiting page and a fresh drawing of it: the page is dumped, the window loses the focus and takes
# it again (which draws the whole page anew from the program's state), and the page is dumped again
# at the same moment. A message of another program may still come in between (a third program
# hears the others through the host), so the pair is taken twice, a while apart; the first pair may
# differ only when the page moved on before the second. FRESH_MARK finds the pairs.
FRESH_MARK = "wait 302\n"
FRESH_PAIR = "down SHIFT\nkey F8\nup SHIFT\nactivate 0\nactivate 1\ndown SHIFT\nkey F8\nup SHIFT\n"
FRESH = FRESH_PAIR + "wait 1000\n" + FRESH_PAIR + FRESH_MARK
# A script asks for a pause in real time (the program goes on hearing the others meanwhile): it
# signals settle_NAME, and the driver signals settled_NAME SETTLE_SECONDS later.
SETTLE_SECONDS = 0.5
settles = [0]


def settle(name):
    settles[0] += 1
    return "signal settle_%s_%d\nwaitfor settled_%s_%d\n" % (name, settles[0], name, settles[0])


def set_up(three, battle=""):
    """The set-up's scripts (host, alpha, watch): the host creates the game GAMEP (on the battle that
    `battle` picks) and takes the first race as HOST, the second program joins and takes the second
    as ALPHA, the third (with `three`) joins and takes no race; the host starts once all are in."""
    host = (to_setup(battle) + click(SETUP_CREATE) + click(SETUP_FIRST_LIST) + click(SETUP_NAME) + type_text("GAMEP") +
            click(SETUP_START) + "until Select race\nsignal hosted\n" + click(row_name(0)) + type_text("HOST") +
            "move %d %d\nwait 100\n" % BACKGROUND + "until ALPHA\nuntil %d in session\n" % (3 if three else 2) +
            ("waitfor watch_ready\n" if three else "") + click(SLOT_START))
    alpha = (to_setup() + "waitfor hosted\n" + click(SETUP_FIRST_LIST) + click(SETUP_START) + "until GAMEP\n" +
             click(SETUP_FIRST_LIST) + click(SETUP_START) + "until Select race\nuntil HOST\n" + click(row_name(1)) +
             type_text("ALPHA") + "move %d %d\nwait 100\n" % BACKGROUND)
    # The watcher joins and takes no race; it only waits.
    watch = (to_setup() + "waitfor hosted\n" + click(SETUP_FIRST_LIST) + click(SETUP_START) + "until GAMEP\n" +
             click(SETUP_FIRST_LIST) + click(SETUP_START) + "until Select race\nuntil HOST\nsignal watch_ready\n")
    return host, alpha, watch


def meet(point):
    """A point in a player's moves (while a unit of its is selected, moved or its move undone) where
    it stops until the other programs compared their waiting pages (see own_turn and waiting)."""
    return "meet %s\n" % point


def meets(moves):
    """The points of a player's moves, in order."""
    return re.findall(r"^meet (\S+)$", moves, re.M)


def own_turn(name, others, turn, moves, chat_from=None, fresh=False):
    """One turn of a player: the summary's OK, the moves (pairs of clicks), End Turn and Yes. The
    turn ends only once the other programs showed that they wait for this one (and, with
    `chat_from`, the other sent its chat line), as a person waits for the other to look. With
    `fresh` (paired with `waiting`'s), each step waits until the other programs have dumped their
    waiting page and its fresh drawing (when the turn began and after the moves), so that nothing
    changes their pages in between; their scripts then need the driver's `serve_settles`."""
    s = "until Space Turn %d\n" % turn
    if fresh:
        s += "".join("waitfor %s_saw_%s_%d_start\n" % (other, name, turn) for other in others)
    # The points where the others look (see meet); without `fresh` they do not look there.
    moves = re.sub(r"^meet (\S+)\n",
                   lambda m: "signal %s_at_%s_%d\n" % (name, m.group(1), turn) +
                   "".join("waitfor %s_saw_%s_%s_%d\n" % (o, name, m.group(1), turn) for o in others)
                   if fresh else "", moves, flags=re.M)
    s += DUMP + click(SUMMARY_OK) + "wait 500\n" + DUMP + moves
    if fresh:
        s += "signal %s_moved_%d\n" % (name, turn)
    s += "".join("waitfor %s_saw_%s_%d\n" % (other, name, turn) for other in others)
    if chat_from:
        s += "waitfor %s_chatted\nwait 300\n" % chat_from + DUMP
    return s + click(END_TURN) + "wait 200\n" + click(YES) + "wait 300\n" + "signal %s_ended_%d\n" % (name, turn)


def waiting(name, other_name, turn, chat, fresh=False, points=()):
    """The wait during the other's turn: the page names whom it waits for; a chat line is sent.
    With `fresh` the page is also compared with a fresh drawing of it when the other's turn began,
    at each of the other's `points` (see meet) and after its moves (see FRESH)."""
    other = other_name.lower()
    s = "until , %s\nwait 200\n" % other_name
    if fresh:
        s += settle(name) + FRESH + "signal %s_saw_%s_%d_start\n" % (name, other, turn)
        for point in points:
            s += ("waitfor %s_at_%s_%d\n" % (other, point, turn) + settle(name) + FRESH +
                  "signal %s_saw_%s_%s_%d\n" % (name, other, point, turn))
        s += "waitfor %s_moved_%d\n" % (other, turn) + settle(name) + FRESH
    else:
        s += DUMP
    s += "signal %s_saw_%s_%d\n" % (name, other, turn)
    if chat:
        s += ("key F5\nwait 300\n" + click(CHAT_INPUT) + type_text(chat) + "wait 200\n" + DUMP +
              click(CHAT_EXIT) + "wait 300\nsignal %s_chatted\n" % name)
    return s


def move(select, unit, to, after=""):
    """A move by clicks: `select` picks the unit standing at `unit` (a click on it, or on its hex
    and then Next), a click on the lit hex `to` moves it there, `after` follows (the other programs'
    look at the moved unit, an Undo), Exit leaves the unit's menu. The page is dumped before and after
    the second click; the driver finds the pair by MOVE_MARK, whose wait also carries the unit's
    place (the hex the unit must have left)."""
    return (select + "wait 301\nwait %d\nwait %d\n" % unit + DUMP + click(to) + "wait 800\n" + DUMP + after +
            click(UNIT_EXIT))


# After a move: the others look at the moved unit, the move is undone, and they look again.
MOVED_AND_UNDONE = meet("moved") + click(UNIT_UNDO) + "wait 800\n" + meet("undone")


def attack(target):
    """An attack by clicks: the unit just moved (still selected) fights the unit at `target`. The
    pages before and after are dumped; ATTACK_MARK and the wait after it carry the target's place."""
    return ATTACK_MARK + "wait %d\nwait %d\n" % target + DUMP + click(target) + "wait 2500\n" + DUMP


ATTACK_MARK = "wait 303\n"

# The battle's two fleets start fourteen hexes apart, the first side's round its home planet at the
# left, the second side's mirrored at the right. The host's map view starts at its home (column c
# at x = 45 c - 82); its destroyer stands left of the view, so the host picks its dock and Next,
# which brings the transport and the destroyer into the view (x = 45 c + 7), and then picks the
# destroyer. The other side's view stands still at its home (x = 45 c - 443).
# Turn 1: both destroyers fly six hexes toward each other along row 7.
# Turn 2: the host's destroyer comes four hexes closer; the other side's destroyer closes in and
# attacks it.
# Turn 3: the host moves its transport two hexes (picked by its dock and Next), the other side its
# cruiser.
# While a unit is selected (by a click or by Next), once it moved and once its move was undone, the
# mover stops until the others compared their pages (meet): they must show none of it.
HOST_MOVES = {
    1: move(click((53, 353)) + click(UNIT_NEXT) + meet("next") + click((97, 228)), (97, 228), (367, 228)),
    2: move(click((278, 378)) + meet("picked"), (278, 378), (458, 378), meet("moved")),
    3: move(click((53, 353)) + click(UNIT_NEXT) + meet("next"), (97, 278), (187, 278), MOVED_AND_UNDONE),
}
ALPHA_MOVES = {
    1: move(click((457, 228)) + meet("picked"), (457, 228), (187, 228)),
    2: move(click((187, 228)), (187, 228), (142, 203))[:-len(click(UNIT_EXIT))] + attack((97, 228)) + click(UNIT_EXIT),
    3: move(click((412, 303)) + meet("picked"), (412, 303), (322, 303), MOVED_AND_UNDONE),
}


def scripts():
    host, alpha, watch = set_up(THREE)
    watchers = ["watch"] if THREE else []
    for turn in range(1, TURNS + 1):
        host_points, alpha_points = meets(HOST_MOVES.get(turn, "")), meets(ALPHA_MOVES.get(turn, ""))
        host += (own_turn("host", ["alpha"] + watchers, turn, HOST_MOVES.get(turn, ""), "alpha" if turn == 2 else None,
                          fresh=True) +
                 waiting("host", "ALPHA", turn, "HI ALPHA" if turn == 1 else None, fresh=True, points=alpha_points))
        alpha += (waiting("alpha", "HOST", turn, "HI HOST" if turn == 2 else None, fresh=True, points=host_points) +
                  own_turn("alpha", ["host"] + watchers, turn, ALPHA_MOVES.get(turn, ""), "host" if turn == 1 else None,
                           fresh=True))
        watch += (waiting("watch", "HOST", turn, None, fresh=True, points=host_points) +
                  waiting("watch", "ALPHA", turn, None, fresh=True, points=alpha_points))
    # One more turn each: the host ends its turn, the other side's program is killed in its own
    # turn. The host's message line holds the notice that the player left past the time a message
    # line stays, as no key or button was pressed since, and the turn summary that follows shows it
    # in a box over the summary (the driver looks for the box on the last two pages).
    last = TURNS + 1
    host += (own_turn("host", ["alpha"] + watchers, last, "", fresh=True) + "until %s\n" % LEFT + DUMP +
             "wait 6000\n" + "until %s\n" % LEFT + DUMP + "signal host_saw_left\nwaitfor finished\n")
    alpha += (waiting("alpha", "HOST", last, None, fresh=True) +
              "until Space Turn %d\nsignal alpha_in_turn\nwaitfor finished\n" % last)
    watch += waiting("watch", "HOST", last, None, fresh=True) + "waitfor finished\n"
    return dict({"host": host, "alpha": alpha}, **({"watch": watch} if THREE else {}))


def area(page, x, y):
    """The pixels of a dumped page around a unit standing at x, y (its picture and count)."""
    width, height, pixels, _ = page
    return b"".join(pixels[r * width + x - 16:r * width + x + 16] for r in range(y - 10, y + 22))


def serve_settles(signals, asked):
    """Answers the scripts' requests for a pause in real time (see settle)."""
    now = time.monotonic()
    for f in os.listdir(signals):
        if f.startswith("settle_") and f not in asked:
            asked[f] = now + SETTLE_SECONDS
    for f, due in asked.items():
        answer = os.path.join(signals, "settled_" + f[len("settle_"):])
        if due <= now and not os.path.exists(answer):
            open(answer, "w").close()


def stale_area(shown, fresh):
    """How many pixels of a page differ from its fresh drawing, and the box round them; None when
    none does."""
    width, height, a, _ = shown
    b = fresh[2]
    if fresh[0] != width or fresh[1] != height:
        return (width * height, "a page of another size")
    differ = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
    if not differ:
        return None
    xs, ys = [i % width for i in differ], [i // width for i in differ]
    return (len(differ), "x %d..%d, y %d..%d" % (min(xs), max(xs), min(ys), max(ys)))


# The lines of a page's view report that describe the world the page was drawn from (the rest record
# what the drawing put where).
WORLD_LINES = ("local", "mover", "played", "space", "planet", "unit", "city")


def world_of(folder, dump):
    """The world lines of a dumped page's view report; None where the page has none."""
    try:
        with open(os.path.join(folder, "dump%d.view" % dump)) as f:
            return [line for line in f if line.split(" ", 1)[0] in WORLD_LINES]
    except OSError:
        return None


def stale_waiting_pages(folder, script, first_dump=0):
    """What differs between each waiting page a program dumped by its `script` (see FRESH) and its
    fresh drawing, as lines; the program's dumps of the script are numbered from `first_dump`. A
    pair whose view reports show another world on the fresh drawing than on the page straddles a
    message that came in between (a busy machine passes another's moves on late): it is no
    comparison, and the other pair stands for it; where neither pair held still, that is a fault."""
    faults = []
    for m in re.finditer(re.escape(FRESH_MARK), script):
        last = first_dump + script[:m.start()].count("key F8") - 1
        try:
            pages = [pcx_pages.read_pcx(os.path.join(folder, "dump%d.pcx" % i)) for i in range(last - 3, last + 1)]
        except (OSError, ValueError) as e:
            faults.append("no waiting page: %s" % e)
            continue
        moved_on = stale_area(pages[1], pages[2]) is not None
        pairs = (last - 3, last - 1) if not moved_on else (last - 1,)
        held = [first for first in pairs if world_of(folder, first) == world_of(folder, first + 1)]
        if not held:
            faults.append("the world moved on between each waiting page and its fresh drawing (dump%d..dump%d)" %
                          (last - 3, last))
        for first in held:
            stale = stale_area(pages[first - last + 3], pages[first - last + 4])
            if stale:
                faults.append("the waiting page dump%d differs from a fresh drawing (dump%d) in %d pixels within %s" %
                              (first, first + 1, stale[0], stale[1]))
    return faults


def notice_box_on_last_pages(folder, script):
    """Whether the last two pages the script dumped show a notice's box over the screen: the box's
    edge, one colour all round (115, 193)-(527, 307)."""
    count = script.count("key F8")
    for i in (count - 2, count - 1):
        try:
            width, _, pixels, _ = pcx_pages.read_pcx(os.path.join(folder, "dump%d.pcx" % i))
        except (OSError, ValueError):
            return False
        edge = {pixels[193 * width + x] for x in range(115, 528)} | {pixels[307 * width + x] for x in range(115, 528)}
        edge |= {pixels[y * width + x] for y in range(193, 308) for x in (115, 527)}
        if len(edge) != 1:
            return False
    return True


def main():
    root, signals = sp.new_run("halcy_screens_")
    port = hp.port_block()
    procs = {}
    ok = True
    read = sp.reader(root)

    try:
        sp.start_all(HALCY, MKDATA, root, scripts(), port, signals, {"HALCY_NET_TRACE": "1"}, procs=procs)
        # The programs play until both scripts wait for the end.
        end = sp.test_end()
        left = lambda: end - time.monotonic()
        asked = {}
        serve = lambda: serve_settles(signals, asked)
        seen = lambda s: os.path.exists(os.path.join(signals, s))
        if not sp.wait_for(lambda: seen("alpha_ended_%d" % TURNS), left(), procs.values(), serve):
            print("FAIL: the turns were not all played in time")
            ok = False
        # The other side's program dies in its next turn; the host must say so and go on saying it.
        if ok and sp.wait_for(lambda: seen("alpha_in_turn"), left(), [procs["alpha"]], serve):
            procs["alpha"].kill()
            procs["alpha"].wait()
            sp.wait_for(lambda: seen("host_saw_left"), left(), [procs["host"]], serve)
        if ok and not seen("host_saw_left"):
            print("FAIL: the host's message line did not hold %r after the other player was killed in its turn" % LEFT)
            ok = False
        if ok and not notice_box_on_last_pages(os.path.join(root, "host"), read("host", "script.txt")):
            print("FAIL: the host's pages after the other player left show no notice over the turn summary")
            ok = False
        open(os.path.join(signals, "finished"), "w").close()

        # Every move by clicks took the unit off its hex (the rest of the map has turning planets).
        for n in procs:
            script = read(n, "script.txt")
            for m in re.finditer(MOVE_MARK + r"wait (\d+)\nwait (\d+)\n", script):
                first, x, y = script[:m.start()].count("key F8"), int(m.group(1)), int(m.group(2))
                try:
                    pages = [pcx_pages.read_pcx(os.path.join(root, n, "dump%d.pcx" % i)) for i in (first, first + 1)]
                except (OSError, ValueError) as e:
                    print("FAIL: %s: no page of the move: %s" % (n, e))
                    ok = False
                    continue
                if area(pages[0], x, y) == area(pages[1], x, y):
                    print("FAIL: %s: the unit at %d,%d did not move (dump%d)" % (n, x, y, first + 1))
                    ok = False

        # The attack changed the target's hex (its strength, or the unit is gone).
        attacks = 0
        for n in procs:
            script = read(n, "script.txt")
            for m in re.finditer(ATTACK_MARK + r"wait (\d+)\nwait (\d+)\n", script):
                attacks += 1
                first, x, y = script[:m.start()].count("key F8"), int(m.group(1)), int(m.group(2))
                try:
                    pages = [pcx_pages.read_pcx(os.path.join(root, n, "dump%d.pcx" % i)) for i in (first, first + 1)]
                except (OSError, ValueError) as e:
                    print("FAIL: %s: no page of the attack: %s" % (n, e))
                    ok = False
                    continue
                if area(pages[0], x, y) == area(pages[1], x, y):
                    print("FAIL: %s: the attack on %d,%d changed nothing there (dump%d)" % (n, x, y, first + 1))
                    ok = False
        if attacks == 0:
            print("FAIL: no attack was played")
            ok = False

        # Every page on which a program waited is the page a fresh drawing of the same state gives.
        for n in procs:
            for fault in stale_waiting_pages(os.path.join(root, n), read(n, "script.txt")):
                print("FAIL: %s: %s" % (n, fault))
                ok = False

        # What each waiting page shows, held against the rules: the waiting side's own units where
        # the world has them, nothing of another side outside its sight, no figure of another side's
        # unit (the view report the program writes beside each page).
        for fault in waiting_views.check_run(root, procs):
            print("FAIL: " + fault)
            ok = False

        traces = {n: [l for l in read(n, "log/nettrace.txt").splitlines() if l] for n in procs}
        for n in procs:
            if len(traces[n]) < 2 * TURNS:
                print("FAIL: %s wrote %d ends of turn" % (n, len(traces[n])))
                ok = False
        shortest = min(len(t) for t in traces.values())
        if any(t[:shortest] != traces["host"][:shortest] for t in traces.values()):
            print("FAIL: the traces differ")
            ok = False
        players = {n: {l.split()[7].rstrip(",") for l in traces[n]} for n in procs}
        if len(players["host"]) < 2:
            print("FAIL: the turn did not pass between the players: %s" % players["host"])
            ok = False
        for n, other, line in (("host", "alpha", "HI HOST"), ("alpha", "host", "HI ALPHA")):
            log = read(n, "log/halcy.out")
            if not re.search(r"MPP chat: <<< \w+: %s" % line, log):
                print("FAIL: %s did not receive the chat line of %s" % (n, other))
                ok = False
            for bad in ("message dropped", "MPP desync", "End Turn refused"):
                if bad in log:
                    print("FAIL: %s logged %r" % (n, bad))
                    ok = False
        if THREE and "MPP chat" in read("watch", "log/halcy.out"):
            print("FAIL: the watcher showed a line meant for another player")
            ok = False
        for n in procs:
            for bad in ("message dropped", "MPP desync", "End Turn refused"):
                if n == "watch" and bad in read(n, "log/halcy.out"):
                    print("FAIL: %s logged %r" % (n, bad))
                    ok = False
        if not ok:
            sp.show_failure(procs, traces, read)
        else:
            print("ok: %d ends of turn agree on %d programs" % (shortest, len(procs)))
            print("\n".join(traces["host"]))
    finally:
        # The other side's program was killed on purpose (SIGKILL), in its turn.
        ok = sp.finish(root, procs.values(), killed=[procs["alpha"]] if "alpha" in procs else ()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
