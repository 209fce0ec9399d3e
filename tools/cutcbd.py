#!/usr/bin/env python3
"""Cuts the line records of a CBD file that lie wholly inside a box of
longitude and latitude (degrees) into a new old-version little-endian CBD
file. Used to make the sample map that ships with the project.

  cutcbd.py IN.cbd OUT.cbd WEST SOUTH EAST NORTH
"""
import struct
import sys


def records(data):
    """The points of every line record, in arc-seconds (old version only)."""
    if data[:4] == b"\x02\x00\x77\x20":
        e = "<"
    elif data[:4] == b"\x20\x77\x00\x02":
        e = ">"
    else:
        sys.exit("only old-version CBD files can be cut")
    diroff, count = struct.unpack_from(e + "ii", data, 4)
    for i in range(count):
        off = struct.unpack_from(e + "i", data, diroff + 28 * i + 20)[0]
        lon, lat, _, n = struct.unpack_from(e + "iiih", data, off)
        pos = off + 16
        pts = [(lon, lat)]
        for _ in range(max(n, 0)):
            (w,) = struct.unpack_from(e + "H", data, pos)
            if w & 0x4000:
                v = (w & ~0x4000) | ((w & 0x8000) >> 1)
                dlon = (v >> 8) - 256 if v & 0x8000 else v >> 8
                dlat = (v & 0xFF) - 256 if v & 0x80 else v & 0xFF
                pos += 2
            else:
                w1, w2, w3, w4 = struct.unpack_from(e + "HHHH", data, pos)
                w1 |= (w1 & 0x8000) >> 1
                if w3 & 0x8000:
                    w3 |= 0x4000
                dlon = struct.unpack("<i", struct.pack("<I", w1 << 16 | w2))[0]
                dlat = struct.unpack("<i", struct.pack("<I", w3 << 16 | w4))[0]
                pos += 8
            lon, lat = lon + dlon, lat + dlat
            pts.append((lon, lat))
        yield pts


def delta(dlon, dlat):
    if -64 <= dlon <= 63 and -128 <= dlat <= 127:
        return struct.pack("<H", ((dlon & 0xFF) << 8 | (dlat & 0xFF)) | 0x4000)
    a, b = dlon & 0xFFFFFFFF, dlat & 0xFFFFFFFF
    return struct.pack("<HHHH", (a >> 16) & ~0x4000 & 0xFFFF, a & 0xFFFF, b >> 16, b & 0xFFFF)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    west, south, east, north = (float(x) * 3600 for x in sys.argv[3:7])
    keep = [p for p in records(open(src, "rb").read())
            if all(west <= x <= east and south <= y <= north for x, y in p)]
    body = b""
    offsets = []
    data = 20 + 28 * len(keep)
    for i, p in enumerate(keep):
        offsets.append(data + len(body))
        rec = struct.pack("<iiihh", p[0][0], p[0][1], i + 1, len(p) - 1, 0)
        for (x0, y0), (x1, y1) in zip(p, p[1:]):
            rec += delta(x1 - x0, y1 - y0)
        body += rec
    head = struct.pack("<Iiiii", 0x20770002, 20, len(keep), 0, 0)
    dirs = b"".join(struct.pack("<iiiiiihh", i + 1, 0, 0, 0, 0, off, 0, 1) for i, off in enumerate(offsets))
    open(dst, "wb").write(head + dirs + body)
    print(f"{len(keep)} records, {sum(len(p) for p in keep)} points")


if __name__ == "__main__":
    main()
