#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first: platform <- shell <- world <- rules <- the subsystems built on the rules
(mapscreen, screens, ai, planetai, net, sound; none of them includes another: they reach each other
through the ports, except that the planetary computer players use the computer players' toolbox of
moves, searches and attacks, so planetai may include ai, and never the other way) <- app, which may
include everything. The sample data kit sits beside the rules.
Tests, benchmarks and fuzz targets may include anything.
"""
import pathlib
import re
import sys

LAYER = {"platform": 0, "shell": 1, "world": 2, "rules": 3, "tools": 3,
         "mapscreen": 4, "screens": 4, "ai": 4, "planetai": 4, "net": 4, "sound": 4, "app": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(root)
        top = rel.parts[0]
        if top not in LAYER:
            continue
        own = LAYER[top]
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/")[0]
            if target not in LAYER or target == top:
                continue
            other = LAYER[target]
            if top == "planetai" and target == "ai":
                continue
            if other > own or (other == own and own == 4):
                problems.append(f"{rel}:{number}: includes {m.group(1)} ({target} is not below {top})")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) point up a layer")
        return 1
    print("layers: every include points down or sideways within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
