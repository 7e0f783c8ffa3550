#!/usr/bin/env python3
"""Measures a recording of the mixer's output (8-bit unsigned, as SDL's disk audio driver writes
it; of two channels the left is read, the music being the same on both): the stretches of sound
between silences (a track each, once the music plays), the silent gaps between them in
milliseconds, and the largest step between two neighbouring samples, over all the sound and at the
joins of notes (every NOTE_MS from a track's start).

Usage: scripts/music_gaps.py RECORDING [rate=22050] [note_ms=375] [channels=2]
"""
import sys

SILENT = 1  # a sample within this of 128 is silence
GAP_MS = 20  # silence at least this long separates two stretches of sound


def runs(data, rate):
    """The stretches of sound as (first, end) sample indices, split by silences of GAP_MS."""
    least = rate * GAP_MS // 1000
    out = []
    start = None
    quiet = 0
    for i, v in enumerate(data):
        if abs(v - 128) <= SILENT:
            quiet += 1
            if start is not None and quiet == least:
                out.append((start, i - least + 1))
                start = None
        else:
            if start is None:
                start = i
            quiet = 0
    if start is not None:
        out.append((start, len(data) - quiet))
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    rate = int(sys.argv[2]) if len(sys.argv) > 2 else 22050
    note_ms = int(sys.argv[3]) if len(sys.argv) > 3 else 375
    channels = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    data = data[::channels]
    ms = lambda n: n * 1000.0 / rate
    stretches = runs(data, rate)
    print("recording: %.1f s, %d stretches of sound" % (len(data) / rate, len(stretches)))
    for k, (a, b) in enumerate(stretches):
        step = max((abs(data[i] - data[i - 1]) for i in range(a + 1, b)), default=0)
        note = rate * note_ms // 1000
        join_step = 0
        for j in range(a + note, b, note):
            lo, hi = max(a + 1, j - rate // 200), min(b, j + rate // 200)
            join_step = max([join_step] + [abs(data[i] - data[i - 1]) for i in range(lo, hi)])
        gap = "" if k == 0 else ", gap before %.0f ms" % ms(a - stretches[k - 1][1])
        print("  stretch %d: from %.3f s, %.3f s long%s; largest step %d, at note joins %d" %
              (k, ms(a) / 1000, ms(b - a) / 1000, gap, step, join_step))
    gaps = [ms(stretches[k][0] - stretches[k - 1][1]) for k in range(1, len(stretches))]
    if gaps:
        print("gaps: %d, shortest %.0f ms, longest %.0f ms, mean %.0f ms" %
              (len(gaps), min(gaps), max(gaps), sum(gaps) / len(gaps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
