#!/usr/bin/env python3
"""Writes a synthetic map of countries as GeoJSON polygons: a jittered grid of
cells whose borders wiggle (midpoint displacement), each border shared
exactly, point for point, by the two cells on either side of it, some cells
with a lake (a hole) and an island in it. It stands in for country data
(borders, coasts, lakes) where none can be shipped:

  tools/mosaic.py OUT.geojson [--box W S E N] [--cols C] [--rows R]
                  [--depth D] [--seed S]

Each border has 2^D segments; the map has about 4 x C x R x 2^D ring points.
The same arguments give the same file.
"""
import argparse
import json
import random


def wiggle(rng, a, b, depth, rough):
    """The points from a to b (both included), each halving step moving the
    midpoint across the segment by up to rough times its length."""
    pts = [a, b]
    for _ in range(depth):
        out = [pts[0]]
        for p, q in zip(pts, pts[1:]):
            dx, dy = q[0] - p[0], q[1] - p[1]
            t = rng.uniform(-rough, rough)
            out.append(((p[0] + q[0]) / 2 - dy * t, (p[1] + q[1]) / 2 + dx * t))
            out.append(q)
        pts = out
    return pts


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--box", type=float, nargs=4, default=[-10, 36, 30, 60], metavar=("W", "S", "E", "N"))
    ap.add_argument("--cols", type=int, default=8)
    ap.add_argument("--rows", type=int, default=5)
    ap.add_argument("--depth", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, s, e, n = a.box
    cw, ch = (e - w) / a.cols, (n - s) / a.rows

    def fmt(p):
        return [round(p[0], 6), round(p[1], 6)]

    corner = {}
    for i in range(a.cols + 1):
        for j in range(a.rows + 1):
            jx = 0 if i in (0, a.cols) else rng.uniform(-0.3, 0.3) * cw
            jy = 0 if j in (0, a.rows) else rng.uniform(-0.3, 0.3) * ch
            corner[i, j] = (w + i * cw + jx, s + j * ch + jy)
    edges = {}

    def edge(c0, c1):
        if (c1, c0) in edges:
            return edges[c1, c0][::-1]
        if (c0, c1) not in edges:
            edges[c0, c1] = [fmt(p) for p in wiggle(rng, corner[c0], corner[c1], a.depth, 0.25)]
        return edges[c0, c1]

    features = []
    for i in range(a.cols):
        for j in range(a.rows):
            cs = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            ring = []
            for k in range(4):
                ring += edge(cs[k], cs[(k + 1) % 4])[0 if k == 0 else 1:]
            rings = [ring]
            if rng.random() < 0.3:
                # A lake near the middle, and an island in it.
                cx, cy = (corner[i, j][0] + corner[i + 1, j + 1][0]) / 2, (corner[i, j][1] + corner[i + 1, j + 1][1]) / 2
                r = min(cw, ch) / 6
                box = [(cx - r, cy - r), (cx - r, cy + r), (cx + r, cy + r), (cx + r, cy - r)]
                lake = []
                for k in range(4):
                    lake += [fmt(p) for p in wiggle(rng, box[k], box[(k + 1) % 4], max(a.depth - 2, 1), 0.2)][1:]
                lake.append(lake[0])
                rings.append(lake)
                isle = [fmt((cx + r / 3 * dx, cy + r / 3 * dy)) for dx, dy in ((-1, -1), (1, -1), (1, 1), (-1, 1), (-1, -1))]
                features.append({"type": "Feature", "properties": {"kind": "island"},
                                 "geometry": {"type": "Polygon", "coordinates": [isle]}})
            features.append({"type": "Feature", "properties": {"kind": "country", "name": "c%d_%d" % (i, j)},
                             "geometry": {"type": "Polygon", "coordinates": rings}})
    with open(a.out, "w") as f:
        json.dump({"type": "FeatureCollection", "features": features}, f, separators=(",", ":"))


if __name__ == "__main__":
    main()
