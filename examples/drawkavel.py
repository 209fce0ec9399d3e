#!/usr/bin/env python3
"""Draws the strings of a KAVEL file as a map and saves it as a PNG.

    drawkavel.py world.dat world.png

Longitude across, latitude up, in degrees, over the extent of the map. A step of more than
half a turn of longitude crosses the antimeridian: the line is broken there
rather than drawn across the whole map. Needs matplotlib (Debian:
python3-matplotlib); without it the script says so and draws nothing.
"""

import sys

import quarlen


def main(argv):
    if len(argv) != 3:
        print("usage: drawkavel.py FILE.dat PICTURE.png", file=sys.stderr)
        return 2
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.collections import LineCollection
        import numpy
    except ImportError:
        print("drawkavel.py: matplotlib is not installed (apt-get install python3-matplotlib): nothing drawn")
        return 0
    try:
        units, strings = quarlen.read(argv[1])
    except quarlen.Error as e:
        print("drawkavel.py: %s" % e, file=sys.stderr)
        return 1
    lines = []
    for s in strings:
        degrees = numpy.asarray(s, dtype=float) * (360.0 / units)
        jumps = numpy.flatnonzero(numpy.abs(numpy.diff(degrees[:, 0])) > 180) + 1
        # A string of one point is drawn as a dot of its own length.
        lines.extend(part if len(part) > 1 else numpy.repeat(part, 2, axis=0)
                     for part in numpy.split(degrees, jumps))
    fig, ax = plt.subplots(figsize=(12, 6))
    ax.add_collection(LineCollection(lines, linewidths=0.3, colors="#234"))
    # The map's own extent with a margin, within the whole world.
    if lines:
        every = numpy.concatenate(lines)
        (x0, y0), (x1, y1) = every.min(axis=0), every.max(axis=0)
        m = max(x1 - x0, y1 - y0, 1) * 0.05
        ax.set_xlim(max(x0 - m, -180), min(x1 + m, 180))
        ax.set_ylim(max(y0 - m, -90), min(y1 + m, 90))
    ax.set_aspect("equal")
    ax.set_title("%s: %d strings, %d points" % (argv[1], len(strings), sum(len(s) for s in strings)))
    fig.savefig(argv[2], dpi=150, bbox_inches="tight")
    print("%s: %d strings drawn to %s" % (argv[1], len(strings), argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
