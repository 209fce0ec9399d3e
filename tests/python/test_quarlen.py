"""Tests of the Python module against the tools themselves.

The module must give the points that `quarlen-export FILE out.txt` prints for
every KAVEL file the tool writes from the real data, write the bytes that
`quarlen IN OUT 0 0 UNITS` writes for the same points, give back what it
wrote, give the same points in every form, and raise the subclass of
quarlen.Error (and of the built-in exception) that fits, with the library's
status and message.

    test_quarlen.py [--without-numpy | --with-numpy] [unittest options]

--without-numpy hides NumPy from the module (the tuple lists are tested
whatever the interpreter has); --with-numpy requires it (exit 77, a skip for
CTest, when this interpreter has none). The environment names the pieces:
QUARLEN_LIBRARY, QUARLEN_EXE, QUARLEN_EXPORT_EXE, QUARLEN_DATA_DIR and
QUARLEN_SOURCE_DIR; the module comes from PYTHONPATH.
"""

import errno
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

if __name__ == "__main__":
    if "--without-numpy" in sys.argv:
        sys.argv.remove("--without-numpy")
        sys.modules["numpy"] = None  # makes `import numpy` fail
    elif "--with-numpy" in sys.argv:
        sys.argv.remove("--with-numpy")
        try:
            import numpy  # noqa: F401
        except ImportError:
            print("skipped: %s has no NumPy" % sys.executable)
            sys.exit(77)

import quarlen

try:
    import numpy
except ImportError:
    numpy = None

QUARLEN = os.environ.get("QUARLEN_EXE", "quarlen")
EXPORT = os.environ.get("QUARLEN_EXPORT_EXE", "quarlen-export")
DATA = os.environ.get("QUARLEN_DATA_DIR", "")
SOURCE = os.environ.get("QUARLEN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE, "sample", "europe-borders.cbd")

SETTINGS = [("16", "200", "16384"), ("5", "100", "65536"), (".2", "10", "524288"), ("2", "100", "131072"),
            ("0", "0", "1296000")]
CBDFILES = ["borders-h.cbd", "borders-h-be.cbd", "borders-h-new.cbd", "borders-h-new-be.cbd", "coast-h.cbd",
            "rivers-h.cbd"]


def havedata():
    return bool(DATA) and os.path.exists(os.path.join(DATA, "borders-h.cbd"))


def run(args, cwd=None):
    r = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise AssertionError("%s ended with %d:\n%s" % (" ".join(args), r.returncode, r.stdout.decode(errors="replace")))
    return r.stdout


def convert(infile, outfile, tol, maxdist, angles, cwd=None):
    run([QUARLEN, infile, outfile, tol, maxdist, angles], cwd)
    return outfile


def exported(infile, folder):
    """The text form of quarlen-export: a line per string."""
    out = os.path.join(folder, os.path.basename(infile) + ".txt")
    run([EXPORT, infile, out])
    with open(out) as f:
        return f.read()


def astext(strings):
    """Strings in the text form of quarlen-export."""
    lines = []
    for s in strings:
        pts = s.tolist() if numpy is not None and isinstance(s, numpy.ndarray) else s
        lines.append(str(len(pts)) + "".join(" %d,%d" % (x, y) for x, y in pts) + "\n")
    return "".join(lines)


def fromtext(text):
    """Strings as lists of (lon, lat) tuples from the text form."""
    strings = []
    for line in text.splitlines():
        count, *pairs = line.split()
        pts = [tuple(int(v) for v in p.split(",")) for p in pairs]
        assert len(pts) == int(count), line[:40]
        strings.append(pts)
    return strings


def samelines(test, got, want):
    """Text forms alike, or the first line that differs (not megabytes)."""
    if got != want:
        g, w = got.splitlines(), want.splitlines()
        i = next((i for i, (a, b) in enumerate(zip(g, w)) if a != b), min(len(g), len(w)))
        test.fail("%d strings, %d expected; string %d differs:\n  got    %.200s\n  wanted %.200s"
                  % (len(g), len(w), i, g[i] if i < len(g) else "(none)", w[i] if i < len(w) else "(none)"))


def samestrings(test, got, want):
    samelines(test, astext(got), astext(want))


def fromflat(offsets, lon, lat):
    """The strings of read(path, split=False), as lists of tuples."""
    bounds = list(offsets)
    return [list(zip((int(v) for v in lon[a:b]), (int(v) for v in lat[a:b]))) for a, b in zip(bounds, bounds[1:])]


def checkforms(test, path):
    """Every form read() gives holds the same points: the strings one by
    one, by index from either end, in slices, and flat. The strings."""
    units, strings = quarlen.read(path)
    units2, offsets, lon, lat = quarlen.read(path, split=False)
    test.assertEqual(units, units2)
    listed = list(strings)
    test.assertEqual(len(listed), len(strings))
    test.assertEqual(len(offsets), len(strings) + 1)
    test.assertEqual(offsets[0] if len(offsets) else None, 0)
    test.assertEqual(len(lon), offsets[-1])
    test.assertEqual(len(lat), offsets[-1])
    text = astext(listed)
    samelines(test, astext(fromflat(offsets, lon, lat)), text)
    samelines(test, astext([strings[i] for i in range(len(strings))]), text)
    samelines(test, astext([strings[i - len(strings)] for i in range(len(strings))]), text)
    half = len(strings) // 2
    samelines(test, astext(list(strings[:half]) + list(strings[half:])), text)
    with test.assertRaises(IndexError):
        strings[len(strings)]
    with test.assertRaises(IndexError):
        strings[-len(strings) - 1]
    if numpy is not None:
        test.assertEqual((lon.dtype, lat.dtype, offsets.dtype), (numpy.int32, numpy.int32, numpy.int64))
        for s in listed[:50]:
            test.assertEqual((s.dtype, s.ndim, s.shape[1]), (numpy.int32, 2, 2))
            test.assertTrue(s.flags.c_contiguous)
    return listed


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


class Folder(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class RealOutputs(unittest.TestCase):
    """Every KAVEL file that the tool writes from the real data."""

    @classmethod
    def setUpClass(cls):
        cls.outputs = {}
        if not havedata():
            return
        cls._tmp = tempfile.TemporaryDirectory()
        cls.dir = cls._tmp.name
        jobs = {}
        for f in CBDFILES:
            for s in SETTINGS:
                jobs["%s at %s" % (f, " ".join(s))] = (os.path.join(DATA, f), *s, None)
        # The world list names its files relative to the data folder.
        for s in SETTINGS:
            jobs["world at %s" % " ".join(s)] = ("@world-h.txt", *s, DATA)
        with ThreadPoolExecutor(4) as pool:
            done = {name: pool.submit(convert, j[0], os.path.join(cls.dir, "%d.dat" % i), *j[1:])
                    for i, (name, j) in enumerate(jobs.items())}
            # Several encodings of the borders give the same outputs: each
            # distinct file is read once.
            seen = set()
            for name, d in done.items():
                content = readbytes(d.result())
                if content not in seen:
                    seen.add(content)
                    cls.outputs[name] = (d.result(), int(jobs[name][3]))

    @classmethod
    def tearDownClass(cls):
        if cls.outputs:
            cls._tmp.cleanup()

    def setUp(self):
        if not self.outputs:
            self.skipTest("no real data beside the checkout")

    def test_reads_the_points_that_export_prints(self):
        for name, (dat, units) in self.outputs.items():
            with self.subTest(name):
                got_units, strings = quarlen.read(dat)
                self.assertEqual(got_units, units)
                samelines(self, astext(checkforms(self, dat)), exported(dat, self.dir))

    def test_writes_the_bytes_of_the_tool_at_no_tolerance(self):
        # The world's outputs at their own units, and CBD files' own points
        # at theirs: the module's bytes are the tool's `0 0 UNITS` bytes.
        cases = [(name, dat, units, quarlen.read(dat)[1])
                 for name, (dat, units) in self.outputs.items() if name.startswith("world")]
        for f, units in (("borders-h.cbd", 1296000), ("borders-h-new-be.cbd", 10368000), ("rivers-h.cbd", 1296000)):
            source = os.path.join(DATA, f)
            cases.append((f, source, units, fromtext(exported(source, self.dir))))
        for name, source, units, strings in cases:
            with self.subTest(name):
                tool = convert(source, os.path.join(self.dir, "tool.dat"), "0", "0", str(units))
                module = os.path.join(self.dir, "module.dat")
                quarlen.write(module, strings, units)
                self.assertEqual(readbytes(module), readbytes(tool))


class Sample(Folder):
    """The sample map, which is there without the real data."""

    def test_reads_and_writes_the_sample_as_the_tools_do(self):
        for angles in ("65536", "1296000"):
            with self.subTest(angles=angles):
                dat = convert(SAMPLE, self.path("eu.dat"), "5", "100", angles)
                units, strings = quarlen.read(dat)
                self.assertEqual(units, int(angles))
                samelines(self, astext(strings), exported(dat, self.dir))
                quarlen.write(self.path("again.dat"), strings, units)
                again = convert(dat, self.path("tool.dat"), "0", "0", angles)
                self.assertEqual(readbytes(self.path("again.dat")), readbytes(again))


class RoundTrip(Folder):
    def check(self, strings, units):
        quarlen.write(self.path("rt.dat"), strings, units)
        got_units, got = quarlen.read(self.path("rt.dat"))
        self.assertEqual(got_units, units)
        samestrings(self, got, strings)
        return got

    def test_strings_come_back(self):
        # Longitudes in [-units/2, units/2), as they are read back; no point
        # equal to the one before it, which the format does not store.
        q = 8388000  # nearly a quarter turn of the most units there can be
        cases = {
            "one point": ([[(5, 7)]], 16384),
            "two strings": ([[(1, 2), (3, 4)], [(4, 4), (-179, -9)]], 360),
            "negative and far apart": ([[(-8000, -4000), (8000, 4000), (-1, 1)]], 16384),
            # Steps of nearly half a turn, the widest the tool writes.
            "widest steps": ([[(-q, -q), (q, q), (-q, -q), (-2 * q, 0)]], 33554430),
            "odd units": ([[(-3, 1), (2, -1)]], 7),
            "many short strings": ([[(i, -i), (i + 1, 1 - i)] for i in range(1, 3000)], 1296000),
            "no strings": ([], 65536),
        }
        for name, (strings, units) in cases.items():
            with self.subTest(name):
                self.check(strings, units)

    def test_every_form_gives_the_same_points(self):
        cases = {
            "no strings": [],
            "one point": [[(5, 7)]],
            "strings of one point and longer": [[(i, -i)] if i % 3 else [(i, -i), (i + 1, 1 - i), (i, 2 - i)]
                                                for i in range(1, 500)],
        }
        for name, strings in cases.items():
            with self.subTest(name):
                quarlen.write(self.path("f.dat"), strings, 1296000)
                samestrings(self, checkforms(self, self.path("f.dat")), strings)

    def test_a_long_string_comes_back_whole(self):
        # Far more points than the tool's working polyline holds.
        long = [(i % 5000 - 2500, i // 5000 + 1) for i in range(150001)]
        got = self.check([[(9, 9)], long, [(1, 1), (2, 2)]], 1296000)
        self.assertEqual(len(got), 3)

    def test_the_types_given_back(self):
        # Paths as the os module takes them.
        quarlen.write(pathlib.Path(self.path("t.dat")), [[(1, 2), (3, 4)]], 16384)
        self.assertEqual(quarlen.read(os.fsencode(self.path("t.dat")))[0], 16384)
        got = quarlen.read(pathlib.Path(self.path("t.dat")))[1]
        if numpy is not None:
            self.assertIsInstance(got[0], numpy.ndarray)
            self.assertEqual(got[0].dtype, numpy.int32)
            self.assertEqual(got[0].shape, (2, 2))
        else:
            self.assertEqual(got, [[(1, 2), (3, 4)]])
            self.assertIs(type(got[0][0][0]), int)

    @unittest.skipIf(numpy is None, "without NumPy")
    def test_numpy_arrays_of_any_integer_type_are_written(self):
        a = numpy.array([[10, 20], [30, 40], [-5, 6]])
        for dtype in (numpy.int32, numpy.int64, numpy.int16, numpy.uint16):
            with self.subTest(dtype=dtype.__name__):
                b = numpy.abs(a).astype(dtype) if dtype == numpy.uint16 else a.astype(dtype)
                got = self.check([b], 16384)
                self.assertTrue(numpy.array_equal(got[0], b))
        # A view with strides, such as a column pair out of a wider table.
        wide = numpy.arange(24, dtype=numpy.int64).reshape(6, 4) + 1
        self.check([wide[:, 1:3], wide[::2, ::3]], 360)


class Errors(Folder):
    # The status each error comes with, and the built-in exception it is.
    BUILTIN = {quarlen.ERR_IO: OSError, quarlen.ERR_FORMAT: ValueError, quarlen.ERR_ARGUMENT: ValueError,
               quarlen.ERR_RANGE: ValueError}
    CLASS = {quarlen.ERR_IO: quarlen.FileError, quarlen.ERR_FORMAT: quarlen.FormatError,
             quarlen.ERR_ARGUMENT: quarlen.ArgumentError, quarlen.ERR_RANGE: quarlen.RangeError}

    def raises(self, status, f, *args, **kwargs):
        with self.assertRaises(quarlen.Error) as c:
            f(*args, **kwargs)
        e = c.exception
        self.assertEqual(e.status, status, e.message)
        self.assertIsInstance(e, self.BUILTIN[status])
        self.assertIsInstance(e, self.CLASS[status])
        self.assertTrue(e.message)
        self.assertEqual(str(e), e.message)
        self.assertNotIn("\n", e.message)
        return e

    def test_reading(self):
        e = self.raises(quarlen.ERR_IO, quarlen.read, self.path("missing.dat"))
        self.assertIsInstance(e, FileNotFoundError)
        self.assertEqual(e.errno, errno.ENOENT)
        self.assertEqual(e.filename, self.path("missing.dat"))
        # What `except FileNotFoundError` catches.
        try:
            quarlen.read(self.path("missing.dat"))
        except FileNotFoundError as caught:
            self.assertIn("missing.dat", caught.message)
        self.raises(quarlen.ERR_IO, quarlen.read, self.dir)
        quarlen.write(self.path("good.dat"), [[(100, 50), (103, 50), (140, 60)]], 16384)
        good = readbytes(self.path("good.dat"))
        for name, data in (("empty", b""), ("header only", good[:8]), ("cut short", good[:-2]),
                           ("a CBD file", readbytes(SAMPLE)[:4096])):
            with self.subTest(name):
                with open(self.path("bad.dat"), "wb") as f:
                    f.write(data)
                self.raises(quarlen.ERR_FORMAT, quarlen.read, self.path("bad.dat"))

    def test_reading_what_is_no_regular_file_fails_at_once(self):
        # A FIFO with no writer would hold a plain open for ever.
        os.mkfifo(self.path("fifo.dat"))
        s = socket.socket(socket.AF_UNIX)
        self.addCleanup(s.close)
        s.bind(self.path("sock.dat"))
        for path in (self.path("fifo.dat"), os.devnull, self.path("sock.dat"), self.dir):
            with self.subTest(path):
                for split in (True, False):
                    e = self.raises(quarlen.ERR_IO, quarlen.read, path, split=split)
                    self.assertIn(path, e.message)

    def test_paths_and_units_that_are_turned_down(self):
        quarlen.write(self.path("n.dat"), [[(1, 1)]], 360)
        for bad in (self.path("n.dat") + "\0.txt", os.fsencode(self.path("n.dat")) + b"\0"):
            with self.subTest(bad):
                self.raises(quarlen.ERR_ARGUMENT, quarlen.read, bad)
                self.raises(quarlen.ERR_ARGUMENT, quarlen.write, bad, [[(1, 1)]], 360)
        self.assertEqual(sorted(os.listdir(self.dir)), ["n.dat"])
        e = self.raises(quarlen.ERR_ARGUMENT, quarlen.read, 5)
        self.assertIsInstance(e, TypeError)
        for units in (True, False):
            with self.subTest(units=units):
                e = self.raises(quarlen.ERR_ARGUMENT, quarlen.write, self.path("b.dat"), [[(1, 1)]], units)
                self.assertIsInstance(e, TypeError)
        if numpy is not None:
            self.raises(quarlen.ERR_ARGUMENT, quarlen.write, self.path("b.dat"), [[(1, 1)]], numpy.bool_(True))
        self.assertFalse(os.path.exists(self.path("b.dat")))

    def test_more_points_than_a_file_holds(self):
        # MAX_POINTS in all is written; one more is refused, and no file is
        # made. A repeated point is not stored, so it does not count.
        n = quarlen.MAX_POINTS
        if numpy is not None:
            lon = numpy.arange(n + 1, dtype=numpy.int64) % 1000000 + 1
            points = numpy.column_stack((lon, numpy.full(n + 1, 7)))
            fits, toomany = [points[:n - 1], points[n - 2:n]], [points[:n], points[n:]]
        else:
            points = [(i % 1000000 + 1, 7) for i in range(n + 1)]
            fits, toomany = [points[:n - 1], points[n - 2:n]], [points[:n], points[n:]]
        quarlen.write(self.path("full.dat"), fits, 1 << 24)
        offsets = quarlen.read(self.path("full.dat"), split=False)[1]
        self.assertEqual(offsets[-1], n)
        e = self.raises(quarlen.ERR_RANGE, quarlen.write, self.path("big.dat"), toomany, 1 << 24)
        self.assertIn(str(n), e.message)
        self.assertFalse(os.path.exists(self.path("big.dat")))

    def test_writing_values_the_library_turns_down(self):
        for name, strings, units in (("no units", [[(1, 1)]], 0), ("too many units", [[(1, 1)]], 1 << 25),
                                     ("an empty string", [[(1, 1)], []], 16384)):
            with self.subTest(name):
                self.raises(quarlen.ERR_ARGUMENT, quarlen.write, self.path("w.dat"), strings, units)
                self.assertFalse(os.path.exists(self.path("w.dat")))

    def test_writing_values_that_are_not_points(self):
        cases = (
            ("units not a whole number", quarlen.ERR_ARGUMENT, [[(1, 1)]], 16384.0),
            ("units beyond 32 bits", quarlen.ERR_RANGE, [[(1, 1)]], 1 << 40),
            ("a coordinate beyond 32 bits", quarlen.ERR_RANGE, [[(1, 1), (1 << 31, 0)]], 16384),
            ("a negative one beyond 32 bits", quarlen.ERR_RANGE, [[(-(1 << 31) - 1, 0)]], 16384),
            ("fractional degrees", quarlen.ERR_ARGUMENT, [[(1.5, 2.25)]], 16384),
            ("triples", quarlen.ERR_ARGUMENT, [[(1, 2, 3)]], 16384),
            ("a string of numbers", quarlen.ERR_ARGUMENT, [[1, 2, 3, 4]], 16384),
            ("a string that is a number", quarlen.ERR_ARGUMENT, [[(1, 1)], 5], 16384),
            ("a point that is None", quarlen.ERR_ARGUMENT, [[(1, 1), None]], 16384),
        )
        for name, code, strings, units in cases:
            with self.subTest(name):
                e = self.raises(code, quarlen.write, self.path("w.dat"), strings, units)
                self.assertFalse(os.path.exists(self.path("w.dat")), e.message)

    def test_a_failed_write_leaves_the_earlier_file(self):
        quarlen.write(self.path("map.dat"), [[(1, 1), (2, 2)]], 360)
        before = readbytes(self.path("map.dat"))
        self.raises(quarlen.ERR_IO, quarlen.write, self.path("no/such/folder/map.dat"), [[(1, 1)]], 360)
        self.raises(quarlen.ERR_ARGUMENT, quarlen.write, self.path("map.dat"), [[(3, 3)], []], 360)
        self.raises(quarlen.ERR_IO, quarlen.write, self.dir, [[(1, 1)]], 360)
        self.assertEqual(readbytes(self.path("map.dat")), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["map.dat"])

    def test_a_library_that_cannot_be_loaded(self):
        # In a process of its own: the module loads the library once.
        code = ("import quarlen, sys\n"
                "try:\n    quarlen.read('x.dat')\n"
                "except OSError as e:\n    print(e.status, e.message)\n")
        env = dict(os.environ, QUARLEN_LIBRARY=self.path("libnothere.so"))
        r = subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith("%d libquarlen not found: tried %s" % (quarlen.ERR_IO, env["QUARLEN_LIBRARY"])),
                        r.stdout)


class Version(unittest.TestCase):
    def test_the_module_the_library_and_the_header_agree(self):
        parts = quarlen.version().split(".")
        self.assertEqual(len(parts), 3)
        self.assertTrue(all(p.isdigit() for p in parts))
        major, minor, patch = (int(p) for p in parts)
        self.assertEqual(quarlen.version_number(), major * 10000 + minor * 100 + patch)
        # The module's own version (which pip installs it as) is the
        # library's, and so the header's, which the build reads.
        self.assertEqual(quarlen.__version__, quarlen.version())
        with open(os.path.join(SOURCE, "include", "quarlen", "quarlen.h")) as f:
            header = f.read()
        for name, value in (("MAJOR", major), ("MINOR", minor), ("PATCH", patch)):
            self.assertIn("#define QUARLEN_VERSION_%s %d\n" % (name, value), header)


if __name__ == "__main__":
    print("quarlen module with%s NumPy on %s" % ("" if numpy is not None else "out", sys.executable))
    unittest.main(verbosity=1)
