"""Reading and writing KAVEL map files.

    import quarlen
    units, strings = quarlen.read("world.dat")
    quarlen.write("copy.dat", strings, units)

A KAVEL file holds strings (polylines) of points, each point a longitude and
a latitude in whole angle units, `units` of them per full turn. read() gives
every string as an n x 2 int32 NumPy array of (longitude, latitude) when
NumPy can be imported, and as a list of (lon, lat) tuples otherwise; write()
takes either, or any sequence of pairs of integers. A file that write()
makes has the bytes that `quarlen IN OUT 0 0 UNITS` writes for the same
points.

Both go through the C library libquarlen with ctypes, so the module needs no
build step of its own. The library is looked for, in this order: the file
that the environment variable QUARLEN_LIBRARY names (then nothing else is
tried); the place recorded when the module was installed; beside this file;
the system's search for "quarlen" (ctypes.util.find_library). It is loaded
on the first call, so that importing the module never fails for want of it.

Every failure raises quarlen.Error, with the library's code (one of the
ERR_ constants) and its one-line message.
"""

import array
import ctypes
import ctypes.util
import operator
import os

try:
    import numpy
except ImportError:
    numpy = None

__all__ = ["read", "write", "version", "Error",
           "ERR_ARGUMENT", "ERR_IO", "ERR_FORMAT", "ERR_MEMORY", "ERR_RANGE", "ERR_SPACE"]

ERR_ARGUMENT = -1  # a value the library or this module does not take
ERR_IO = -2        # a file that cannot be opened, read or written; no library
ERR_FORMAT = -3    # not a valid KAVEL file
ERR_MEMORY = -4    # memory ran out
ERR_RANGE = -5     # a point or a count the format cannot hold
ERR_SPACE = -6     # arrays too small (never seen here: the module sizes them)

# The array typecode of 32-bit integers.
_I32 = next(t for t in "ihl" if array.array(t).itemsize == 4)

_INT32_MIN = -(1 << 31)
_INT32_MAX = (1 << 31) - 1


class Error(Exception):
    """A failure of the library or of the values given to it."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class _error(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("code", ctypes.c_int), ("message", ctypes.c_char * 256)]

    def __init__(self):
        super().__init__(ctypes.sizeof(self), 0, b"")


_lib = None


def _candidates():
    named = os.environ.get("QUARLEN_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        from . import _installed
        yield os.path.normpath(os.path.join(here, _installed.LIBRARY))
    except ImportError:
        pass
    path = os.path.join(here, "libquarlen.so")
    if os.path.exists(path):
        yield path
    found = ctypes.util.find_library("quarlen")
    if found:
        yield found


def _bind(lib):
    c = ctypes
    pv = c.POINTER(c.c_void_p)
    pe = c.POINTER(_error)
    for name, restype, argtypes in (
        ("quarlen_version", c.c_char_p, []),
        ("quarlen_reader_open_file", c.c_int, [c.c_char_p, pv, pe]),
        ("quarlen_reader_close", None, [c.c_void_p]),
        ("quarlen_reader_units", c.c_int32, [c.c_void_p]),
        ("quarlen_reader_point_count", c.c_int64, [c.c_void_p]),
        ("quarlen_reader_read_all", c.c_int,
         [c.c_void_p, c.c_void_p, c.c_void_p, c.c_void_p, c.c_size_t, c.POINTER(c.c_size_t), pe]),
        ("quarlen_writer_new", c.c_int, [c.c_int32, pv, pe]),
        ("quarlen_writer_add", c.c_int, [c.c_void_p, c.c_void_p, c.c_void_p, c.c_size_t, pe]),
        ("quarlen_writer_save", c.c_int, [c.c_void_p, c.c_char_p, pe]),
        ("quarlen_writer_free", None, [c.c_void_p]),
    ):
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = argtypes
    return lib


def _library():
    global _lib
    if _lib is None:
        tried = []
        for path in _candidates():
            try:
                _lib = _bind(ctypes.CDLL(path))
                break
            except (OSError, AttributeError) as e:
                tried.append("%s (%s)" % (path, e))
        else:
            raise Error(ERR_IO, "libquarlen not found%s; set QUARLEN_LIBRARY to its path"
                        % (": tried " + ", ".join(tried) if tried else ""))
    return _lib


def _check(status, err):
    if status < 0:
        raise Error(status, err.message.decode("utf-8", "replace"))
    return status


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _library().quarlen_version().decode()


def read(path):
    """Reads the KAVEL file at path: (units per turn, list of strings)."""
    lib = _library()
    err = _error()
    r = ctypes.c_void_p()
    _check(lib.quarlen_reader_open_file(os.fsencode(path), ctypes.byref(r), ctypes.byref(err)), err)
    try:
        return lib.quarlen_reader_units(r), _strings(lib, r, err)
    finally:
        lib.quarlen_reader_close(r)


def _strings(lib, r, err):
    # The whole file in one call, then cut into strings where the start
    # flags are: one call per string costs more than the decoding. The
    # library has checked at opening that the header's count fits the
    # file's size, so a damaged count cannot ask for much memory.
    count = lib.quarlen_reader_point_count(r)
    room = max(count, 1)
    if numpy is not None:
        lon = numpy.empty(room, numpy.int32)
        lat = numpy.empty(room, numpy.int32)
        start = numpy.empty(room, numpy.uint8)
        addresses = lon.ctypes.data, lat.ctypes.data, start.ctypes.data
    else:
        lon = (ctypes.c_int32 * room)()
        lat = (ctypes.c_int32 * room)()
        start = (ctypes.c_uint8 * room)()
        addresses = ctypes.addressof(lon), ctypes.addressof(lat), ctypes.addressof(start)
    _check(lib.quarlen_reader_read_all(r, *addresses, room, None, ctypes.byref(err)), err)
    if count == 0:
        return []
    if numpy is not None:
        points = numpy.column_stack((lon, lat))
        firsts = numpy.flatnonzero(start[1:]) + 1
        return numpy.split(points, firsts)
    flags = bytes(start)
    lons, lats = lon[:], lat[:]
    strings, first = [], 0
    while first < count:
        end = flags.find(1, first + 1)
        end = count if end < 0 else end
        strings.append(list(zip(lons[first:end], lats[first:end])))
        first = end
    return strings


def write(path, strings, units):
    """Writes strings, each a sequence of (lon, lat) in units per full turn,
    as the KAVEL file at path. The file takes the name only once it is
    complete: on failure an earlier file at path stays as it was.

    As in the tool's output, a point equal to the one before it is not
    stored, and neither is a first point of (0, 0) at the start of the
    file: a string that begins where the one before it ended continues that
    string when read back."""
    lib = _library()
    err = _error()
    units = _integer(units, "units")
    w = ctypes.c_void_p()
    _check(lib.quarlen_writer_new(units, ctypes.byref(w), ctypes.byref(err)), err)
    try:
        for i, s in enumerate(strings):
            keep, lon, lat, n = _columns(s, i)
            _check(lib.quarlen_writer_add(w, lon, lat, n, ctypes.byref(err)), err)
            del keep
        _check(lib.quarlen_writer_save(w, os.fsencode(path), ctypes.byref(err)), err)
    finally:
        lib.quarlen_writer_free(w)


def _integer(v, what):
    try:
        v = operator.index(v)
    except TypeError:
        raise Error(ERR_ARGUMENT, "%s must be a whole number, not %r" % (what, v)) from None
    if not _INT32_MIN <= v <= _INT32_MAX:
        raise Error(ERR_RANGE, "%s %d does not fit 32 bits" % (what, v))
    return v


def _columns(s, i):
    """String i as (keep, lon, lat, n): the object that holds the two int32
    arrays the library reads (to be kept while they are read), their
    addresses, and the number of points."""
    if numpy is not None:
        try:
            a = numpy.asarray(s)
        except (TypeError, ValueError) as e:
            raise Error(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs: %s" % (i, e)) from None
        if a.size == 0:
            # Left to the library to turn down.
            a = numpy.empty((0, 2), numpy.int32)
        if a.ndim != 2 or a.shape[1] != 2:
            raise Error(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs: shape %s"
                        % (i, a.shape))
        if a.dtype != numpy.int32:
            if a.dtype.kind not in "iu":
                raise Error(ERR_ARGUMENT, "string %d holds %s values, not whole units of 32 bits" % (i, a.dtype))
            if a.size and (a.min() < _INT32_MIN or a.max() > _INT32_MAX):
                raise Error(ERR_RANGE, "string %d has a coordinate that does not fit 32 bits" % i)
        # Row 0 the longitudes, row 1 the latitudes.
        cols = numpy.ascontiguousarray(a.T, dtype=numpy.int32)
        n = len(a)
        return cols, cols.ctypes.data, cols.ctypes.data + 4 * n, n
    lons, lats = array.array(_I32), array.array(_I32)
    try:
        for x, y in s:
            lons.append(x)
            lats.append(y)
    except (TypeError, ValueError, OverflowError):
        _badpoint(s, i)
    return (lons, lats), lons.buffer_info()[0], lats.buffer_info()[0], len(lons)


def _badpoint(s, i):
    """Raises the error for the first point of string i that is not a pair
    of 32-bit integers."""
    try:
        points = iter(s)
    except TypeError:
        raise Error(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs: %r" % (i, s)) from None
    for j, p in enumerate(points):
        try:
            x, y = p
        except (TypeError, ValueError):
            raise Error(ERR_ARGUMENT, "point %d of string %d is not a (lon, lat) pair: %r" % (j, i, p)) from None
        _integer(x, "longitude of point %d of string %d" % (j, i))
        _integer(y, "latitude of point %d of string %d" % (j, i))
    raise Error(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs" % i)
