"""What a waiting machine must and must not show, checked from the rules on the view report a test
run writes beside each page dump (dumpN.view beside dumpN.pcx).

The report lists the world (the units with their race, map, hex and figures, the planets with their
owner, the cities) and what the last drawing of the shown map put in each cell it drew. The checks
here compute the waiting race's sight themselves, by the game's rule (every hex within a space
unit's spotting radius and within 4 of one of its planets), and hold the drawing against it:

- each unit of the waiting race on the shown map is drawn where the world has it;
- no unit of another race is drawn on a hex the waiting race does not see, and no unit is drawn on
  a hex where the world has none;
- a unit's label reads the strength of a unit on its hex;
- no hex is lit as a unit's reach, nor outlined as the selection (that is the other side's
  selection: a waiting player selects nothing), and the space map is not drawn in a reach's
  colours;
- the gauges show no fuel and ammunition but those of a unit of the waiting race;
- the space view looks where the waiting player last looked, not at the place kept for the player
  on turn;
- wherever a unit of another race stands on the space map, outside the waiting race's sight it is
  not shown (the machine's view would draw it if scrolled there), whether its hex is drawn or not;
- no cell of the shown view, drawn or not, is lit as a unit's reach;
- the hover line and the gauges show no stars of another race's unit, and the selected-unit line
  names no unit of another race;
- while another side plays a ground turn on a planet where the waiting race takes no part, the
  waiting machine shows its space map.
- the command panel offers no command (the quit question alone may stand on it), and no line of its
  title (the side waited for) is cut by the title's field.

A machine that plays no race (a watcher) may show every side: it must draw each unit of the side
on turn where the world has it, and no unit where the world has none.
"""
import os

PLANET_SIGHT = 4


def read_report(path):
    r = {"units": [], "planets": {}, "cities": [], "drawn": {}, "gauges": (-1, -1, -1), "view_position": None,
         "hover_line": (-1, -1), "lit_anywhere": 0, "space_colours": -1, "selected_line": -1}
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            # "unit ID key value ...", "planet I key value ...", "city key value ..."
            first = 1 if w[0] == "city" else 2
            kv = {w[i]: w[i + 1] for i in range(first, len(w) - 1, 2)} if w[0] in ("unit", "planet", "city") else {}
            if w[0] == "local":
                r["local"], r["race"], r["network"], r["local_turn"] = int(w[1]), int(w[3]), int(w[5]), int(w[7])
            elif w[0] == "mover":
                r["mover"], r["mover_race"] = int(w[1]), int(w[3])
            elif w[0] == "played":
                r["played"], r["shown"], r["on_ground"], r["main"] = int(w[1]), int(w[3]), int(w[5]), int(w[7])
            elif w[0] == "space":
                r["width"], r["height"] = int(w[1]), int(w[2])
            elif w[0] == "unit":
                r["units"].append({k: int(v) for k, v in kv.items()} | {"id": int(w[1])})
            elif w[0] == "planet":
                r["planets"][int(w[1])] = {k: int(v) for k, v in kv.items()}
            elif w[0] == "city":
                r["cities"].append({k: int(v) for k, v in kv.items()})
            elif w[0] == "drawn":
                r["drawn"][int(w[3])] = {"map": int(w[1]), "units": int(w[5]), "strength": int(w[7]),
                                         "overlay": int(w[9]), "lit": int(w[11]), "outlined": int(w[17])}
            elif w[0] == "gauges":
                r["gauges"] = (int(w[1]), int(w[2]), int(w[3]))
            elif w[0] == "view_position":
                # "view_position shown C R own C R mover C R"
                r["view_position"] = {"shown": (int(w[2]), int(w[3])), "own": (int(w[5]), int(w[6])),
                                      "mover": (int(w[8]), int(w[9]))}
            elif w[0] == "hover_line":
                r["hover_line"] = (int(w[2]), int(w[4]))
            elif w[0] == "panel":
                # "panel commands K question Q cut C title T" (the title's lines joined by "|")
                r["panel"] = {"commands": int(w[2]), "question": int(w[4]), "cut": int(w[6]),
                              "title": line.split(" title ", 1)[1].rstrip("\n") if " title " in line else ""}
            elif w[0] == "help":
                r["help"] = line[len("help "):].rstrip("\n")
            elif w[0] == "lit_anywhere":
                r["lit_anywhere"] = int(w[1])
            elif w[0] == "space_colours":
                r["space_colours"] = int(w[1])
            elif w[0] == "selected_line":
                r["selected_line"] = int(w[2])
    return r


def hexes_in_range(width, height, centre, radius):
    """The centre and every hex at distance 1..radius, within the frame the game's scan keeps to."""
    out = {centre}
    if radius <= 0:
        return out
    c, r = divmod(centre, height)
    last = width * height - 1
    for k in range(1, radius + 1):
        if r + k < height - 1:
            out.add(centre + k)
        if r - k > 0:
            out.add(centre - k)
    for side in (1, -1):
        odd_columns = 0
        for d in range(1, radius + 1):
            column = c + side * d
            if (column >= width - 1) if side > 0 else (column < 1):
                break
            odd_columns += column & 1
            top = r - radius + odd_columns
            bottom = top + 2 * radius - d
            for row in range(max(top, 1), min(bottom, height - 1) + 1):
                if column * height + row <= last:
                    out.add(column * height + row)
    return out


def sight(r, race):
    seen = set()
    for u in r["units"]:
        if u["race"] == race and u["map"] == -1 and not u["ground"]:
            seen |= hexes_in_range(r["width"], r["height"], u["hex"], max(0, min(24, u["spotting"])))
    for p in r["planets"].values():
        if p["owner"] == race and p["hex"] >= 0:
            seen |= hexes_in_range(r["width"], r["height"], p["hex"], PLANET_SIGHT)
    return seen


def takes_part(r, race, planet):
    p = r["planets"].get(planet, {})
    if race in (p.get("owner"), p.get("invader")):
        return True
    if any(c["planet"] == planet and c["race"] == race for c in r["cities"]):
        return True
    return any(u["map"] == planet and u["race"] == race for u in r["units"])


def hidden_faults(r, name):
    """What a waiting machine that plays a race shows beyond the cells drawn: its view's place, the
    units its views would draw anywhere on the space map, the reach lit anywhere on the shown view,
    and the stars of the hover line and the gauges."""
    out = []
    race = r["race"]
    place = r["view_position"]
    if place and r["shown"] == -1 and place["own"] != (-1, -1) and place["shown"] != place["own"] and \
            place["shown"] == place["mover"]:
        out.append("%s: the space view looks at column/row %s, the place kept for the player on turn, not at %s"
                   " where this player last looked" % (name, place["shown"], place["own"]))
    seen = sight(r, race)
    for u in r["units"]:
        if u["map"] == -1 and u["race"] != race and u.get("shown") and u["hex"] not in seen:
            out.append("%s: unit %d of race %d at hex %d, which race %d does not see, is shown on the space map" %
                       (name, u["id"], u["race"], u["hex"], race))
    if r["lit_anywhere"]:
        out.append("%s: %d cells of the shown view are lit as a unit's reach" % (name, r["lit_anywhere"]))
    hover_race, hover_experience = r["hover_line"]
    if hover_race >= 0 and hover_race != race and hover_experience >= 0:
        out.append("%s: the hover line shows the experience of a unit of race %d" % (name, hover_race))
    if r["selected_line"] >= 0 and r["selected_line"] != race:
        out.append("%s: the selected-unit line names a unit of race %d" % (name, r["selected_line"]))
    # Space colours 2 are a reach's: the shaded hexes of the race's sight would look lit.
    if r["main"] and r["shown"] == -1 and r["space_colours"] == 2:
        out.append("%s: the space map is drawn in the colours of a unit's reach" % name)
    return out


def panel_faults(r, name):
    """What the command panel of a waiting page shows wrong: a command offered (only the quit
    question may stand on it while another side plays), or a title its field cuts."""
    panel = r.get("panel")
    if not panel or not r["main"]:
        return []
    out = []
    if panel["commands"] and not panel["question"]:
        out.append("%s: the panel offers %d commands while it waits (title %r)" % (name, panel["commands"],
                                                                                   panel["title"]))
    if panel["cut"]:
        out.append("%s: the panel's title %r is cut by its field" % (name, panel["title"]))
    return out


def faults(path):
    """The faults of one page's report; an empty list when the page shows what it must. Pages of
    the machine's own turn (or outside a network game) are not waiting pages: nothing to check."""
    r = read_report(path)
    if not r.get("network") or r.get("local_turn"):
        return []
    name = os.path.basename(path)
    out = []
    race, shown = r["race"], r["shown"]
    watcher = r["local"] < 0 or race < 0
    if r["on_ground"] and r["played"] >= 0 and not watcher and not takes_part(r, race, r["played"]) and shown != -1:
        out.append("%s: another side's ground turn on planet %d, where this race takes no part, is shown (view %d)"
                   " instead of the space map" % (name, r["played"], shown))
    if not watcher:
        out += hidden_faults(r, name)
    out += panel_faults(r, name)
    # The drawing's record is the map screen's: another screen (the landing screen) is not checked.
    drawn = r["drawn"] if r["main"] else {}
    if not drawn:
        return out
    on_map = [u for u in r["units"] if u["map"] == shown]
    at_hex = {}
    for u in on_map:
        at_hex.setdefault(u["hex"], []).append(u)
    # The units that must be drawn: the waiting race's own, or on a watcher those of the side on turn.
    own_race = r.get("mover_race", -1) if watcher else race
    for u in on_map:
        if u["race"] != own_race or u["hex"] not in drawn:
            continue
        cell = drawn[u["hex"]]
        if not (cell["units"] or (u["econ"] and cell["overlay"])):
            out.append("%s: unit %d of race %d at hex %d on map %d is not drawn there" %
                       (name, u["id"], u["race"], u["hex"], shown))
    seen = sight(r, race) if shown == -1 and not watcher else None
    for hex_, cell in drawn.items():
        if not cell["units"]:
            continue
        units = at_hex.get(hex_, [])
        if not units:
            out.append("%s: a unit is drawn at hex %d of map %d, where the world has none" % (name, hex_, shown))
        elif seen is not None and hex_ not in seen and not any(u["race"] == race for u in units):
            out.append("%s: a unit of race %s is drawn at hex %d, which race %d does not see" %
                       (name, "/".join(str(u["race"]) for u in units), hex_, race))
        # The strength a label reads is that of a unit on the hex (15 stands for 15 and more).
        label = cell["strength"]
        if label > 0 and units and not any(min(u["strength"], 15) == label for u in units):
            out.append("%s: the label at hex %d of map %d reads %d, the units there have strength %s" %
                       (name, hex_, shown, label, "/".join(str(u["strength"]) for u in units)))
    lit = sorted(h for h, cell in drawn.items() if cell["lit"])
    if lit and not watcher:
        out.append("%s: %d hexes are lit as a unit's reach on a waiting page (first %d)" % (name, len(lit), lit[0]))
    outlined = sorted(h for h, cell in drawn.items() if cell["outlined"])
    if outlined and not watcher:
        out.append("%s: hex %d of map %d is outlined as the selection on a waiting page" % (name, outlined[0], shown))
    fuel, ammo, _ = r["gauges"]
    if fuel >= 0 and not watcher and not any(u["race"] == race and u["fuel"] == fuel and u["ammo"] == ammo
                                             for u in r["units"]):
        out.append("%s: the gauges show fuel %d and ammunition %d of no unit of race %d" % (name, fuel, ammo, race))
    return out


def check_folder(folder):
    """(the number of waiting pages checked, their faults) over every view report in the folder."""
    checked, out = 0, []
    for f in sorted(os.listdir(folder)):
        if f.endswith(".view"):
            page = faults(os.path.join(folder, f))
            r = read_report(os.path.join(folder, f))
            if r.get("network") and not r.get("local_turn"):
                checked += 1
            out += ["%s/%s" % (os.path.basename(folder), x) for x in page]
    return checked, out


def check_run(root, names, least=None):
    """The faults of every waiting page of the named programs (each program's folder under root),
    and a fault for a program none of whose pages was a waiting page with its view report, or fewer
    than `least` gives for it (name: the number of pages it dumped while it waited)."""
    out = []
    for n in names:
        folder = os.path.join(root, n)
        checked, page_faults = check_folder(folder) if os.path.isdir(folder) else (0, [])
        if checked == 0:
            out.append("%s: no waiting page with its view report was dumped" % n)
        elif least and checked < least.get(n, 0):
            out.append("%s: %d waiting pages have a view report, of %d dumped while it waited" % (n, checked, least[n]))
        out += page_faults
    return out
