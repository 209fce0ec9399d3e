#!/usr/bin/env python3
"""Differential test: the tool against the reference converter on random
inputs. Every case writes random CBD files (all versions, byte orders,
shifts, biases and delta forms), sometimes adds an earlier output as a KAVEL
input, runs both converters with random settings and requires identical
output bytes and identical printed text; when one of them fails, both must.

  difftest.py --quarlen PATH [--cases N] [--seed S]
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "kavelref.py")


def delta(dlon, dlat, forcelong):
    if not forcelong and -64 <= dlon <= 63 and -128 <= dlat <= 127:
        return [((dlon & 0xFF) << 8 | (dlat & 0xFF)) | 0x4000]
    a, b = dlon & 0xFFFFFFFF, dlat & 0xFFFFFFFF
    return [(a >> 16) & ~0x4000 & 0xFFFF, a & 0xFFFF, b >> 16, b & 0xFFFF]


def fits_long(dlon, dlat):
    return -(1 << 30) <= dlon < (1 << 30) and -(1 << 30) <= dlat < (1 << 31)


def cbdbytes(strings, rng):
    be = rng.random() < 0.5
    new = rng.random() < 0.5
    shift = rng.choice([0, 0, 1, 2, 3, -1]) if new else 0
    latbias = rng.randint(-500000, 500000) if new and rng.random() < 0.5 else 0
    lonbias = rng.randint(-500000, 500000) if new and rng.random() < 0.5 else 0
    alllong = rng.random() < 0.2
    dirlast = rng.random() < 0.3
    o = ">" if be else "<"
    body = b""
    offsets = []
    header = 52 if new else 20
    dirsize = 28 * len(strings)
    data = header if dirlast else header + dirsize
    for i, pts in enumerate(strings):
        pts = [(x << shift if shift > 0 else x, y << shift if shift > 0 else y) for x, y in pts]
        offsets.append(data + len(body))
        words = []
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            words += delta(x1 - x0, y1 - y0, alllong)
        lon0 = (pts[0][0] - lonbias) & 0xFFFFFFFF
        lat0 = (pts[0][1] - latbias) & 0xFFFFFFFF
        body += struct.pack(o + "IIIhh", lon0, lat0, i + 1, len(pts) - 1, 0)
        body += struct.pack(o + "%dH" % len(words), *words)
    diroff = header + len(body) if dirlast else header
    head = struct.pack(o + "IiiII", 0x20770033 if new else 0x20770002, diroff, len(strings), 0, 0)
    if new:
        head += struct.pack(o + "5Iiii", 0, 0, 0, 0, 0, shift, latbias, lonbias)
    dirs = b"".join(struct.pack(o + "iiiiiihh", i + 1, 0, 0, 0, 0, off, 0, 1) for i, off in enumerate(offsets))
    return head + (body + dirs if dirlast else dirs + body)


def randomstrings(rng):
    strings = []
    for _ in range(rng.randint(0, 25)):
        lon = rng.randint(-650000, 650000)
        lat = rng.randint(-324000, 324000)
        pts = [(lon, lat)]
        kind = rng.random()
        n = rng.choice([0, 1, 2, 3, rng.randint(0, 60), rng.randint(0, 400)])
        if kind >= 0.4 and kind < 0.6 or kind >= 0.7:
            n = min(n, 12)  # each long segment may gain thousands of points
        for _ in range(n):
            if kind < 0.4:  # coastline-like wiggles
                d = (rng.randint(-60, 60), rng.randint(-100, 100))
            elif kind < 0.6:  # long straight segments for densification
                d = (rng.randint(-200000, 200000), rng.randint(-100000, 100000))
            elif kind < 0.7:  # repeated points
                d = (0, 0) if rng.random() < 0.5 else (rng.randint(-3, 3), 0)
            else:
                e = rng.randint(0, 18)
                d = (rng.randint(-(1 << e), 1 << e), rng.randint(-(1 << e), 1 << e))
            lon += d[0]
            lat = max(-324000, min(324000, lat + d[1]))
            if not fits_long(lon - pts[-1][0], lat - pts[-1][1]):
                continue
            pts.append((lon, lat))
        strings.append(pts)
    return strings


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quarlen", required=True)
    ap.add_argument("--cases", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    args.quarlen = os.path.abspath(args.quarlen)
    rng = random.Random(args.seed)
    failures = 0
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        earlier = []  # outputs of earlier cases, fed back as KAVEL input
        for case in range(args.cases):
            folder = os.path.join(tmp, "c%d" % case)
            os.mkdir(folder)
            names = []
            for k in range(rng.choice([1, 1, 2, 3])):
                name = os.path.join(folder, "in%d.%s" % (k, rng.choice(["cbd", "CBD", "Cbd"])))
                with open(name, "wb") as f:
                    f.write(cbdbytes(randomstrings(rng), rng))
                names.append(name)
            if earlier and rng.random() < 0.4:
                names.insert(rng.randint(0, len(names)), rng.choice(earlier))
            tol = rng.choice(["0", "-1", "0.01", "0.3", "2", "5", "16", "150", "1e-9"])
            maxdist = rng.choice(["0", "0", "1", "10", "100", "-40", "0.7", "2000"])
            angles = rng.choice(["1", "2", "360", "361", "16384", "21600", "65536", "131072", "524288", "1296000", "5184000", "33554431"])
            listfile = os.path.join(folder, "list.txt")
            with open(listfile, "w") as f:
                f.write("\n".join(names) + "\n")
            out_q = os.path.join(folder, "q.dat")
            out_r = os.path.join(folder, "r.dat")
            rq, sq = run([args.quarlen, "@" + listfile, out_q, tol, maxdist, angles], folder)
            rr, sr = run([sys.executable, REFERENCE, out_r, tol, maxdist, angles] + names, folder)
            what = "case %d: %s %s %s %s" % (case, names, tol, maxdist, angles)
            if (rq == 0) != (rr == 0):
                print("MISMATCH exit status %d vs reference %d: %s" % (rq, rr, what))
                print(sq.decode("latin-1")[-400:], sr.decode("latin-1")[-400:])
                failures += 1
                continue
            if rq != 0:
                continue
            compared += 1
            bq = open(out_q, "rb").read()
            br = open(out_r, "rb").read()
            if bq != br:
                print("MISMATCH output bytes (%d vs %d): %s" % (len(bq), len(br), what))
                failures += 1
            elif sq != sr:
                print("MISMATCH printed text: %s" % what)
                failures += 1
            elif len(bq) > 11:
                earlier.append(out_q)
    print("%d cases, %d outputs compared, %d mismatches" % (args.cases, compared, failures))
    if compared < args.cases // 2:
        print("too few cases produced an output to compare")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
