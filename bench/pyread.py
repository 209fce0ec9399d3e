#!/usr/bin/env python3
"""The Python module's read beside the library's own decoding, in one
process, the rounds of all of them interleaved:

  bench/pyread.py [--build DIR] [--data DIR] [--rounds N] [FILE.dat ...]

Without files it makes the world at 5 100 65536 and at 0 0 1296000 with the
build's quarlen from the data folder's world list (../shared/data beside
the project by default). For each file, the fastest of the rounds of:

  decode      quarlen_reader_read_all alone, into arrays made once
  flat        quarlen.read(path, split=False): (units, offsets, lon, lat)
  strings     quarlen.read(path): the sequence of per-string views
  every view  quarlen.read(path), then every string's view made (list())

in millions of points per second, and each as a multiple of decode. Needs
NumPy (the forms without it are lists of tuples, another matter).
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "data"))
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    os.environ.setdefault("QUARLEN_LIBRARY", os.path.join(a.build, "libquarlen.so"))
    sys.path.insert(0, os.path.join(ROOT, "python"))
    import quarlen
    try:
        import numpy
    except ImportError:
        sys.exit("pyread.py needs NumPy (Debian: python3-numpy, for /usr/bin/python3)")

    tmp = tempfile.TemporaryDirectory()
    files = a.files
    if not files:
        if not os.path.exists(os.path.join(a.data, "world-h.txt")):
            sys.exit("no world data in %s: name KAVEL files to read" % a.data)
        for setting in (("5", "100", "65536"), ("0", "0", "1296000")):
            out = os.path.join(tmp.name, "world %s.dat" % " ".join(setting))
            subprocess.run([os.path.join(a.build, "quarlen"), "@world-h.txt", out, *setting], cwd=a.data,
                           check=True, stdout=subprocess.DEVNULL)
            files.append(out)

    lib = quarlen._library()
    for path in files:
        raw = os.fsencode(path)
        err = quarlen._error()
        r = ctypes.c_void_p()
        if lib.quarlen_reader_open_file(raw, ctypes.byref(r), ctypes.byref(err)) != 0:
            sys.exit(err.message.decode())
        count = lib.quarlen_reader_point_count(r)
        lon = numpy.empty(max(count, 1), numpy.int32)
        lat = numpy.empty(max(count, 1), numpy.int32)
        start = numpy.empty(max(count, 1), numpy.uint8)

        def decode():
            lib.quarlen_reader_read_all(r, lon.ctypes.data, lat.ctypes.data, start.ctypes.data, len(lon), None,
                                        ctypes.byref(err))

        def flat():
            quarlen.read(path, split=False)

        def strings():
            quarlen.read(path)

        def everyview():
            list(quarlen.read(path)[1])

        runs = [("decode", decode), ("flat", flat), ("strings", strings), ("every view", everyview)]
        best = {name: float("inf") for name, _ in runs}
        for _ in range(a.rounds):
            for name, f in runs:
                t = time.perf_counter()
                f()
                best[name] = min(best[name], time.perf_counter() - t)
        lib.quarlen_reader_close(r)
        nstrings = len(quarlen.read(path, split=False)[1]) - 1
        print("%s: %d points, %d strings" % (os.path.basename(path), count, nstrings))
        for name, _ in runs:
            print("  %-11s %8.2f ms %8.1f Mpoints/s %6.2f x decode"
                  % (name, best[name] * 1e3, count / best[name] / 1e6, best[name] / best["decode"]))


if __name__ == "__main__":
    main()
