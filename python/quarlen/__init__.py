"""Reading and writing KAVEL map files.

    import quarlen
    units, strings = quarlen.read("world.dat")
    quarlen.write("copy.dat", strings, units)

    units, offsets, lon, lat = quarlen.read("world.dat", split=False)

A KAVEL file holds strings (polylines) of points, each point a longitude and
a latitude in whole angle units, `units` of them per full turn.

read(path) gives (units, strings): with NumPy, every string is an n x 2
int32 array of (longitude, latitude) rows, a view into one array that holds
the whole file's points (so the strings cost one decode and one slice
each); without NumPy, a list of (lon, lat) tuples. read(path, split=False)
gives (units, offsets, lon, lat) instead, flat: lon and lat hold every point
of the file in order (int32 arrays with NumPy, array.array("i") without) and
string i is lon[offsets[i]:offsets[i + 1]] (offsets has one entry more than
there are strings, the last the point count; int64 with NumPy,
array.array("q") without). Both forms give the same points.

write(path, strings, units) takes strings of either kind, or any sequence
of pairs of integers. A file that write() makes has the bytes that
`quarlen IN OUT 0 0 UNITS` writes for the same points; it holds at most
4,194,304 points (MAX_POINTS), which every reader of the format relies on.

Both go through the C library libquarlen with ctypes, so the module needs no
build step of its own. The library is looked for, in this order: the file
that the environment variable QUARLEN_LIBRARY names (then nothing else is
tried); the place recorded when the module was installed by the library's
own `cmake --install`; beside this file; the system's loader, by the
library's name (its cache and LD_LIBRARY_PATH); the folder that pkg-config
gives for quarlen (PKG_CONFIG_PATH); ctypes.util.find_library. A library of
another ABI (another minor version before 1.0, another major one after) is
passed over. It is loaded on the first call, so that importing the module
never fails for want of it.

Failures raise quarlen.Error or one of its subclasses, which are also the
built-in exceptions that fit: FileError, an OSError (with errno, strerror
and filename where the system gave a reason, and then also the built-in
subclass for it, such as FileNotFoundError or PermissionError), for a file
that cannot be opened, read or written or a library that cannot be loaded;
FormatError, a ValueError, for a file that is not a valid KAVEL file;
ArgumentError, a ValueError, for a value that is turned down, and
ArgumentTypeError, also a TypeError, for one of the wrong type; RangeError,
a ValueError, for points or counts that the format cannot hold; OutOfMemory,
a MemoryError. Each carries the library's status (one of the ERR_
constants) and its one-line message.
"""

from __future__ import annotations

import array
import collections.abc as _abc
import ctypes
import ctypes.util
import operator
import os
import shutil
import subprocess
from typing import TYPE_CHECKING, Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Type, Union, overload

if TYPE_CHECKING:
    from typing import Literal

try:
    import numpy
except ImportError:
    numpy = None  # type: ignore[assignment]

__version__ = "0.1.0"

__all__ = ["read", "write", "version", "version_number", "Strings", "Error", "FileError", "FormatError", "ArgumentError",
           "ArgumentTypeError", "RangeError", "OutOfMemory", "MAX_POINTS",
           "OK", "END", "ERR_ARGUMENT", "ERR_IO", "ERR_FORMAT", "ERR_MEMORY", "ERR_RANGE", "ERR_SPACE"]

OK = 0
END = 1
ERR_ARGUMENT = -1  # a value the library or this module does not take
ERR_IO = -2        # a file that cannot be opened, read or written; no library
ERR_FORMAT = -3    # not a valid KAVEL file
ERR_MEMORY = -4    # memory ran out
ERR_RANGE = -5     # a point or a count the format cannot hold
ERR_SPACE = -6     # arrays too small (never seen here: the module sizes them)

MAX_POINTS = 4194304  # the most points a file holds

# What a path may be, and what a string may be given as: an n x 2 array,
# or any sequence of (lon, lat) pairs of integers.
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Points = Union[Sequence[Sequence[int]], Any]
# An array handed out: numpy.ndarray with NumPy, array.array without.
Array = Any

# The array typecodes of 32- and 64-bit integers.
_I32 = next(t for t in "ihl" if array.array(t).itemsize == 4)
_I64 = next(t for t in "qlL" if array.array(t).itemsize == 8)

_INT32_MIN = -(1 << 31)
_INT32_MAX = (1 << 31) - 1


class Error(Exception):
    """A failure of the library or of the values given to it: status is one
    of the ERR_ constants, message the library's (or this module's)
    one-line text, which is also str() of the exception."""

    status: int
    message: str

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return self.message


class FileError(Error, OSError):
    """A file that cannot be opened, read or written (ERR_IO), or a library
    that cannot be loaded. errno, strerror and filename are those of the
    system's reason where there is one (errno None where there is none, as
    for a path that is not a regular file)."""

    def __init__(self, status: int, message: str, errno: Optional[int] = None,
                 filename: Optional[str] = None) -> None:
        if errno:
            OSError.__init__(self, errno, os.strerror(errno), filename)
        else:
            OSError.__init__(self, message)
            self.filename = filename
        self.status = status
        self.message = message


class FormatError(Error, ValueError):
    """A file that is not a valid KAVEL file, or is damaged (ERR_FORMAT)."""


class ArgumentError(Error, ValueError):
    """A value that the library or this module turns down (ERR_ARGUMENT)."""


class ArgumentTypeError(ArgumentError, TypeError):
    """A value of a type that is not taken where it was given."""


class RangeError(Error, ValueError):
    """A point or a count that the format cannot hold (ERR_RANGE)."""


class OutOfMemory(Error, MemoryError):
    """Memory ran out (ERR_MEMORY)."""


_BY_STATUS: Dict[int, Type[Error]] = {
    ERR_FORMAT: FormatError, ERR_ARGUMENT: ArgumentError, ERR_RANGE: RangeError, ERR_MEMORY: OutOfMemory,
    ERR_SPACE: ArgumentError,
}

# The classes that are FileError and the built-in subclass of OSError that
# Python gives for an errno, made when first needed.
_FILE_ERRORS: Dict[type, Type[FileError]] = {}


def _fileerror(message: str, errno: Optional[int], filename: Optional[str]) -> FileError:
    cls: Type[FileError] = FileError
    if errno:
        builtin = type(OSError(errno, ""))
        if builtin is not OSError:
            cls = _FILE_ERRORS.get(builtin) or _FILE_ERRORS.setdefault(
                builtin, type(builtin.__name__, (FileError, builtin), {"__module__": __name__}))
    return cls(ERR_IO, message, errno, filename)


def _raise(status: int, message: str, errno: int = 0, filename: Optional[str] = None) -> Any:
    if status == ERR_IO:
        raise _fileerror(message, errno, filename)
    raise _BY_STATUS.get(status, Error)(status, message)


class _error(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("code", ctypes.c_int), ("message", ctypes.c_char * 256),
                ("sys_errno", ctypes.c_int)]

    def __init__(self) -> None:
        super().__init__(ctypes.sizeof(self), 0, b"", 0)


_lib: Optional[ctypes.CDLL] = None


def _abi(number: int) -> Tuple[int, int]:
    """What must agree between two versions for the ABI to: the major and,
    before 1.0, the minor version."""
    major, minor = number // 10000, number // 100 % 100
    return (major, minor) if major == 0 else (major, -1)


def _own_number() -> int:
    major, minor, patch = (int(p) for p in __version__.split("."))
    return major * 10000 + minor * 100 + patch


def _soname() -> str:
    major, minor = _abi(_own_number())
    return "libquarlen.so.%d" % major if minor < 0 else "libquarlen.so.%d.%d" % (major, minor)


def _pkgconfig_libdir() -> Optional[str]:
    tool = shutil.which("pkg-config")
    if not tool:
        return None
    try:
        r = subprocess.run([tool, "--variable=libdir", "quarlen"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return None
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else None


def _candidates() -> Iterator[str]:
    named = os.environ.get("QUARLEN_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        from . import _installed  # type: ignore[attr-defined]
        yield os.path.normpath(os.path.join(here, _installed.LIBRARY))
    except ImportError:
        pass
    for name in (_soname(), "libquarlen.so"):
        path = os.path.join(here, name)
        if os.path.exists(path):
            yield path
    yield _soname()
    libdir = _pkgconfig_libdir()
    if libdir:
        yield os.path.join(libdir, _soname())
    found = ctypes.util.find_library("quarlen")
    if found:
        yield found


def _bind(lib: ctypes.CDLL) -> ctypes.CDLL:
    c = ctypes
    pv = c.POINTER(c.c_void_p)
    pe = c.POINTER(_error)
    for name, restype, argtypes in (
        ("quarlen_version", c.c_char_p, []),
        ("quarlen_version_number", c.c_int, []),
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
    if _abi(lib.quarlen_version_number()) != _abi(_own_number()):
        raise OSError("version %s, where this module is of %s" % (lib.quarlen_version().decode(), __version__))
    return lib


def _library() -> ctypes.CDLL:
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
            raise FileError(ERR_IO, "libquarlen not found%s; set QUARLEN_LIBRARY to its path"
                            % (": tried " + ", ".join(tried) if tried else ""))
    return _lib


def _check(status: int, err: _error, filename: Optional[str] = None) -> int:
    if status < 0:
        _raise(status, err.message.decode("utf-8", "replace"), err.sys_errno, filename)
    return status


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _library().quarlen_version().decode()


def version_number() -> int:
    """The library's version as MAJOR * 10000 + MINOR * 100 + PATCH."""
    return int(_library().quarlen_version_number())


def _path(path: PathLike) -> Tuple[bytes, str]:
    """The path as the library takes it, and as it is shown."""
    try:
        b = os.fsencode(path)
    except TypeError:
        raise ArgumentTypeError(ERR_ARGUMENT, "a path must be a str, bytes or os.PathLike, not %s"
                                % type(path).__name__) from None
    if b"\0" in b:
        raise ArgumentError(ERR_ARGUMENT, "the path %r holds a NUL byte" % (path,))
    return b, os.fsdecode(b)


@overload
def read(path: PathLike) -> Tuple[int, Sequence[Array]]: ...
@overload
def read(path: PathLike, split: Literal[True]) -> Tuple[int, Sequence[Array]]: ...
@overload
def read(path: PathLike, split: Literal[False]) -> Tuple[int, Array, Array, Array]: ...
@overload
def read(path: PathLike, split: bool) -> Union[Tuple[int, Sequence[Array]], Tuple[int, Array, Array, Array]]: ...


def read(path: PathLike, split: bool = True) -> Union[Tuple[int, Sequence[Array]], Tuple[int, Array, Array, Array]]:
    """Reads the KAVEL file at path.

    read(path) -> (units, strings): units per full turn, and the strings.
    With NumPy, strings is a Strings sequence whose every item is an n x 2
    int32 array of (lon, lat) rows, a view into one array of the whole
    file's points made when the item is asked for: reading costs the
    library's decoding and little more, and each string one slice.
    Without NumPy, strings is a list of lists of (lon, lat) tuples.

    read(path, split=False) -> (units, offsets, lon, lat): the points flat,
    lon[i] and lat[i] of point i in the file's order, string k being
    lon[offsets[k]:offsets[k + 1]]; offsets has len(strings) + 1 entries,
    the last the point count. With NumPy lon and lat are int32 arrays and
    offsets an int64 array; without, array.array("i") and array.array("q").
    This form makes no object per string: it costs little more than the
    library's decoding.

    A path that is not a regular file (a folder, a FIFO, a device) is
    refused at once with FileError, as is a missing or unreadable file
    (then also the built-in OSError subclass for its errno, such as
    FileNotFoundError); a file that is not valid KAVEL raises FormatError.
    """
    raw, shown = _path(path)
    lib = _library()
    err = _error()
    r = ctypes.c_void_p()
    _check(lib.quarlen_reader_open_file(raw, ctypes.byref(r), ctypes.byref(err)), err, shown)
    try:
        units = int(lib.quarlen_reader_units(r))
        if numpy is not None:
            return (units, *_flatarrays(lib, r, err)) if not split else (units, _numpystrings(lib, r, err))
        return (units, *_flatlists(lib, r, err)) if not split else (units, _tuplestrings(lib, r, err))
    finally:
        lib.quarlen_reader_close(r)


# The whole file in one call, then cut into strings where the start flags
# are: one call per string costs more than the decoding. The library has
# checked at opening that the header's count fits the file's size, so a
# damaged count cannot ask for much memory.

def _decodenumpy(lib: ctypes.CDLL, r: ctypes.c_void_p, err: _error, lon: Any, lat: Any) -> Any:
    """Decodes into the int32 arrays lon and lat (the point count long);
    the offsets of the strings, as an int64 array."""
    count = len(lon)
    start = numpy.empty(max(count, 1), numpy.uint8)
    addresses = (lon.ctypes.data if count else start.ctypes.data, lat.ctypes.data if count else start.ctypes.data,
                 start.ctypes.data)
    _check(lib.quarlen_reader_read_all(r, *addresses, max(count, 1), None, ctypes.byref(err)), err)
    # The flags, seen as bools, are found several times faster than bytes.
    firsts = start[:count].view(numpy.bool_).nonzero()[0]
    offsets = numpy.empty(len(firsts) + 1, numpy.int64)
    offsets[:-1] = firsts
    offsets[-1] = count
    return offsets


def _flatarrays(lib: ctypes.CDLL, r: ctypes.c_void_p, err: _error) -> Tuple[Array, Array, Array]:
    count = int(lib.quarlen_reader_point_count(r))
    lon = numpy.empty(count, numpy.int32)
    lat = numpy.empty(count, numpy.int32)
    offsets = _decodenumpy(lib, r, err, lon, lat)
    return offsets, lon, lat


class Strings(_abc.Sequence):  # type: ignore[type-arg]
    """The strings of a file as read() gives them with NumPy: a read-only
    sequence whose item k is string k, an n x 2 int32 array of (lon, lat)
    rows. The file is decoded whole into one array, `points` (point count
    x 2); each string is a view into it, made when it is asked for, so that
    reading costs one decoding whatever the number of strings. `offsets`
    are where the strings begin in `points`, and then the point count, as
    in read(path, split=False). list(strings) gives a list of the views."""

    __slots__ = ("points", "offsets", "_bounds")

    def __init__(self, points: Array, offsets: Array) -> None:
        self.points = points
        self.offsets = offsets
        self._bounds: Optional[List[int]] = None

    def __len__(self) -> int:
        return len(self.offsets) - 1

    @overload
    def __getitem__(self, k: int) -> Array: ...
    @overload
    def __getitem__(self, k: slice) -> List[Array]: ...

    def __getitem__(self, k: Union[int, slice]) -> Union[Array, List[Array]]:
        if isinstance(k, slice):
            return [self[i] for i in range(*k.indices(len(self)))]
        n = len(self)
        i = operator.index(k)
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("string index %d out of range for %d strings" % (k, n))
        return self.points[int(self.offsets[i]):int(self.offsets[i + 1])]

    def __iter__(self) -> Iterator[Array]:
        # The slices made in one pass of map, with no Python loop: the
        # cheapest way to a view per string.
        if self._bounds is None:
            self._bounds = self.offsets.tolist()
        b = self._bounds
        return map(self.points.__getitem__, map(slice, b[:-1], b[1:]))

    def __repr__(self) -> str:
        return "<quarlen.Strings: %d strings, %d points>" % (len(self), len(self.points))


def _numpystrings(lib: ctypes.CDLL, r: ctypes.c_void_p, err: _error) -> Strings:
    # Decoded into the two rows of one array, which the transpose turns
    # into rows of (lon, lat) once for the whole file.
    count = int(lib.quarlen_reader_point_count(r))
    columns = numpy.empty((2, count), numpy.int32)
    offsets = _decodenumpy(lib, r, err, columns[0], columns[1])
    return Strings(numpy.ascontiguousarray(columns.T), offsets)


def _decodeplain(lib: ctypes.CDLL, r: ctypes.c_void_p, err: _error) -> Tuple[Any, Any, bytes]:
    count = int(lib.quarlen_reader_point_count(r))
    room = max(count, 1)
    lon = (ctypes.c_int32 * room)()
    lat = (ctypes.c_int32 * room)()
    start = (ctypes.c_uint8 * room)()
    _check(lib.quarlen_reader_read_all(r, lon, lat, start, room, None, ctypes.byref(err)), err)
    return lon[:count], lat[:count], bytes(start)[:count]


def _plainoffsets(flags: bytes) -> List[int]:
    offsets, first = [], 0
    count = len(flags)
    while first < count:
        offsets.append(first)
        end = flags.find(1, first + 1)
        first = count if end < 0 else end
    offsets.append(count)
    return offsets


def _flatlists(lib: ctypes.CDLL, r: ctypes.c_void_p, err: _error) -> Tuple[Array, Array, Array]:
    lons, lats, flags = _decodeplain(lib, r, err)
    return array.array(_I64, _plainoffsets(flags)), array.array(_I32, lons), array.array(_I32, lats)


def _tuplestrings(lib: ctypes.CDLL, r: ctypes.c_void_p, err: _error) -> List[Array]:
    lons, lats, flags = _decodeplain(lib, r, err)
    bounds = _plainoffsets(flags)
    return [list(zip(lons[a:b], lats[a:b])) for a, b in zip(bounds[:-1], bounds[1:])]


def write(path: PathLike, strings: Iterable[Points], units: int) -> None:
    """Writes strings, each a sequence of (lon, lat) in units per full turn
    (an n x 2 array of integers, or pairs of integers), as the KAVEL file at
    path. The file takes the name only once it is complete: on failure an
    earlier file at path stays as it was, and no file is made.

    As in the tool's output, a point equal to the one before it is not
    stored, and neither is a first point of (0, 0) at the start of the
    file: a string that begins where the one before it ended continues that
    string when read back. More than MAX_POINTS stored points raise
    RangeError; a string of no points, units that are not 1 to 33554431, or
    True or False as units, ArgumentError."""
    raw, shown = _path(path)
    units = _integer(units, "units")
    lib = _library()
    err = _error()
    w = ctypes.c_void_p()
    _check(lib.quarlen_writer_new(units, ctypes.byref(w), ctypes.byref(err)), err)
    try:
        for i, s in enumerate(strings):
            keep, lon, lat, n = _columns(s, i)
            _check(lib.quarlen_writer_add(w, lon, lat, n, ctypes.byref(err)), err)
            del keep
        _check(lib.quarlen_writer_save(w, raw, ctypes.byref(err)), err, shown)
    finally:
        lib.quarlen_writer_free(w)


def _integer(v: Any, what: str) -> int:
    if isinstance(v, bool) or (numpy is not None and isinstance(v, numpy.bool_)):
        raise ArgumentTypeError(ERR_ARGUMENT, "%s must be a whole number, not %r" % (what, v))
    try:
        v = operator.index(v)
    except TypeError:
        raise ArgumentTypeError(ERR_ARGUMENT, "%s must be a whole number, not %r" % (what, v)) from None
    if not _INT32_MIN <= v <= _INT32_MAX:
        raise RangeError(ERR_RANGE, "%s %d does not fit 32 bits" % (what, v))
    return int(v)


def _columns(s: Points, i: int) -> Tuple[Any, int, int, int]:
    """String i as (keep, lon, lat, n): the object that holds the two int32
    arrays the library reads (to be kept while they are read), their
    addresses, and the number of points."""
    if numpy is not None:
        try:
            a = numpy.asarray(s)
        except (TypeError, ValueError) as e:
            raise ArgumentError(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs: %s" % (i, e)) from None
        if a.size == 0:
            # Left to the library to turn down.
            a = numpy.empty((0, 2), numpy.int32)
        if a.ndim != 2 or a.shape[1] != 2:
            raise ArgumentError(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs: shape %s"
                                % (i, a.shape))
        if a.dtype != numpy.int32:
            if a.dtype.kind not in "iu":
                raise ArgumentTypeError(ERR_ARGUMENT, "string %d holds %s values, not whole units of 32 bits"
                                        % (i, a.dtype))
            if a.size and (a.min() < _INT32_MIN or a.max() > _INT32_MAX):
                raise RangeError(ERR_RANGE, "string %d has a coordinate that does not fit 32 bits" % i)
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


def _badpoint(s: Any, i: int) -> None:
    """Raises the error for the first point of string i that is not a pair
    of 32-bit integers."""
    try:
        points = iter(s)
    except TypeError:
        raise ArgumentTypeError(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs: %r" % (i, s)) from None
    for j, p in enumerate(points):
        try:
            x, y = p
        except (TypeError, ValueError):
            raise ArgumentTypeError(ERR_ARGUMENT, "point %d of string %d is not a (lon, lat) pair: %r"
                                    % (j, i, p)) from None
        _integer(x, "longitude of point %d of string %d" % (j, i))
        _integer(y, "latitude of point %d of string %d" % (j, i))
    raise ArgumentError(ERR_ARGUMENT, "string %d is not a sequence of (lon, lat) pairs" % i)
