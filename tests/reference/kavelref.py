#!/usr/bin/env python3
"""Reference converter: CBD line files and KAVEL .DAT files -> one KAVEL .DAT file.

A plain, deliberately literal re-implementation of the conversion pipeline, used to
cross-check the bytes (and the printed text) of the production tool.

    kavelref.py OUTFILE TOLERANCE MAXDIST ANGLES [INFILE ...]
    kavelref.py --selftest

Input files whose names end in ".cbd" (any case) are read as CBD files, every
other file as a KAVEL .DAT file.  The inputs are read in the order given.

Pipeline:
  reader (CBD or KAVEL) -> working polyline, one string at a time
  -> emitstring: simplify on the sphere (tolerance, km), store the kept points,
     insert points on segments longer than maxdist (km)
  -> writekavel: quantise every stored point to ANGLES units per turn, form the
     differences, count symbols, build the prefix code, write the file.

Numbers: every float-to-integer conversion rounds to nearest, ties to even
(Python's round() on a float); integer coordinate sums wrap at 32 bits.

Standard library only.  Exit status 0 on success (and on the failures that the
tool itself treats as a normal end), 1 on a capacity or range error, 2 on a bad
command line.
"""

import math
import os
import struct
import sys
import tempfile

# ---------------------------------------------------------------------------
# Constants
# ---------------------------------------------------------------------------

TWOPI = 6.283185307179586
KM = 0.00015696105365918596          # 1 / 6371.007181 km: km -> unit sphere
POLYMAX = 16384                      # points in the working polyline
LLMAX = 4194304                      # points in the output store
MAXFILES = 4096                      # entries of the per-file tables
OLONLIMIT = 33554432                 # olonunits must be below this
NSYM = 2048                          # 11-bit symbols
STARTBIT = 1024                      # bit 10 of a symbol: first point of a string

INT32_MIN = -0x80000000
INT32_MAX = 0x7FFFFFFF


def s32(v):
    """Wrap an integer to signed 32-bit two's complement."""
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def fits32(v):
    return INT32_MIN <= v <= INT32_MAX


def sizeclass(d):
    """0 for 0, otherwise the number of significant bits of |d|."""
    return abs(d).bit_length()


class Stop(Exception):
    """Ends the run; the message has already been printed."""

    def __init__(self, status):
        Exception.__init__(self, status)
        self.status = status


# ---------------------------------------------------------------------------
# Run state: the output store, the string-start bitmap, per-file tables
# ---------------------------------------------------------------------------

class Run:
    def __init__(self, tolerance, maxdist, olonunits, sink=None):
        self.tolerance = tolerance
        x = maxdist * KM
        self.maxdist2 = x * x
        self.olonunits = olonunits
        self.sink = sink                 # None: write to stdout; else a list of bytes
        self.lllon = []                  # output store, longitudes
        self.lllat = []                  # output store, latitudes
        self.polineto = bytearray(LLMAX // 8)
        self.filestart = []
        self.filescale = []
        self.lonunits = 0.0              # of the file being read / just read
        self.radperunit = 0.0            # 2*pi / lonunits of the file being read
        # working polyline
        self.plon = [0] * POLYMAX
        self.plat = [0] * POLYMAX
        self.pnum = 0

    # -- output -------------------------------------------------------------
    def say(self, text):
        data = text.encode('utf-8', 'surrogateescape')
        if self.sink is not None:
            self.sink.append(data)
        else:
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()

    def fail(self, text, status=1):
        self.say(text)
        raise Stop(status)

    @property
    def numout(self):
        return len(self.lllon)

    def store(self, lon, lat):
        if len(self.lllon) >= LLMAX:
            self.fail("ERROR: too many points (the output store holds %d)\n" % LLMAX)
        self.lllon.append(lon)
        self.lllat.append(lat)

    def isstart(self, k):
        return (self.polineto[k >> 3] >> (k & 7)) & 1

    # -- working polyline ---------------------------------------------------
    def addpoint(self, lon, lat):
        """Append a point to the working polyline.  A full polyline is handed
        over first and the string goes on in a new piece that begins with a copy
        of the last point handed over (the copy is dropped by the encoder, so
        the output keeps one string)."""
        if self.pnum == POLYMAX:
            emitstring(self)
            self.plon[0] = self.plon[POLYMAX - 1]
            self.plat[0] = self.plat[POLYMAX - 1]
            self.pnum = 1
        self.plon[self.pnum] = lon
        self.plat[self.pnum] = lat
        self.pnum += 1


# ---------------------------------------------------------------------------
# Spherical line simplification
# ---------------------------------------------------------------------------

def unitvec(lon_units, lat_units, rpu):
    lon = lon_units * rpu
    lat = lat_units * rpu
    cl = math.cos(lat)
    return (math.cos(lon) * cl, math.sin(lon) * cl, math.sin(lat))


def dist2(ax, ay, az, bx, by, bz):
    """Squared distance of a from b, summed x, y, then z."""
    x = ax - bx
    y = ay - by
    z = az - bz
    return x * x + y * y + z * z


def simplify(plon, plat, pnum, tolerance, rpu):
    """Douglas-Peucker on the unit sphere, measured to the chord.
    Returns the list of kept indices, ascending, first 0 and last pnum-1."""
    if not (tolerance > 0):
        return list(range(pnum))
    if pnum == 0:
        return []
    t = tolerance * KM
    tol2 = t * t

    # Unit vectors are a pure function of the stored point; computing each one
    # once per string gives exactly the values a fresh computation would.
    cache = {}

    def uv(k):
        v = cache.get(k)
        if v is None:
            v = unitvec(plon[k], plat[k], rpu)
            cache[k] = v
        return v

    keep = []
    stack = [(0, pnum - 1)]
    while stack:
        s, e = stack.pop()
        if e - s <= 1:
            keep.append(s)
            continue
        xs, ys, zs = uv(s)
        xe, ye, ze = uv(e)
        dx = xe - xs
        dy = ye - ys
        dz = ze - zs
        l2 = dx * dx + dy * dy + dz * dz
        inv = 0.0 if l2 == 0.0 else 1.0 / l2
        best = -1.0
        m = s
        for k in range(s + 1, e):
            xp, yp, zp = uv(k)
            if inv == 0.0:
                d = dist2(xp, yp, zp, xs, ys, zs)
            else:
                t1 = (xp - xs) * dx + (yp - ys) * dy + (zp - zs) * dz
                if t1 < 0:
                    d = dist2(xp, yp, zp, xs, ys, zs)
                else:
                    t2 = (xs - xe) * (xp - xe) + (ys - ye) * (yp - ye) + (zs - ze) * (zp - ze)
                    if t2 < 0:
                        d = dist2(xp, yp, zp, xe, ye, ze)
                    else:
                        tt = t1 * inv
                        d = dist2(xs + dx * tt, ys + dy * tt, zs + dz * tt, xp, yp, zp)
            if d >= best:           # equal distances: the later index wins
                best = d
                m = k
        if best >= tol2:
            stack.append((m, e))
            stack.append((s, m))    # left part is popped next
        else:
            keep.append(s)
    keep.append(pnum - 1)
    return keep


# ---------------------------------------------------------------------------
# String emission and densification
# ---------------------------------------------------------------------------

def chordpoint(lon_units, lat_units, rpu):
    lon = lon_units * rpu
    lat = lat_units * rpu
    return (math.sin(lon) * math.cos(lat), -math.sin(lat), -math.cos(lon) * math.cos(lat))


def chord2(lon_p, lat_p, lon_c, lat_c, rpu):
    """Squared straight-line distance of two points on the unit sphere."""
    xp, yp, zp = chordpoint(lon_p, lat_p, rpu)
    xc, yc, zc = chordpoint(lon_c, lat_c, rpu)
    a = yc - yp
    b = xc - xp
    c = zc - zp
    return a * a + b * b + c * c


def piececount(d2, maxdist2):
    """Number of pieces a segment of squared chord d2 is cut into; values
    below 2 mean no point is inserted."""
    if not (d2 > maxdist2):
        return 0
    if maxdist2 == 0.0:
        return 0                     # infinite quotient: no insertion
    r = math.sqrt(d2 / maxdist2)
    if math.isinf(r) or math.isnan(r):
        return 0
    n = round(r)
    if not fits32(n):
        return 0
    return n


def interpolate(v_c, dv, i, f):
    """The inserted coordinate v_c - (dv * i) * f, rounded ties to even."""
    x = float(v_c) - (float(dv) * float(i)) * f
    if not math.isfinite(x):
        return None
    r = round(x)
    return r if fits32(r) else None


def emitstring(run):
    pnum = run.pnum
    if pnum == 0:
        return
    plon, plat, rpu = run.plon, run.plat, run.radperunit
    keep = simplify(plon, plat, pnum, run.tolerance, rpu)
    count = len(keep)
    k0 = run.numout
    if k0 >= LLMAX:
        run.fail("ERROR: too many points (the output store holds %d)\n" % LLMAX)
    run.polineto[k0 >> 3] |= 1 << (k0 & 7)
    run.store(plon[keep[0]], plat[keep[0]])
    for j in range(1, count):
        p = keep[j - 1]
        c = keep[j]
        lon_p, lat_p = plon[p], plat[p]
        lon_c, lat_c = plon[c], plat[c]
        d2 = chord2(lon_p, lat_p, lon_c, lat_c, rpu)
        n = piececount(d2, run.maxdist2)
        if n >= 2:
            f = 1.0 / n
            dlon = s32(lon_c - lon_p)
            dlat = s32(lat_c - lat_p)
            for i in range(n - 1, 0, -1):
                lon = interpolate(lon_c, dlon, i, f)
                lat = interpolate(lat_c, dlat, i, f)
                if lon is None or lat is None:
                    run.fail("ERROR: inserted point does not fit 32 bits\n")
                run.store(lon, lat)
        run.store(lon_c, lat_c)


# ---------------------------------------------------------------------------
# CBD reader
# ---------------------------------------------------------------------------

def decodeshort(w):
    """Short delta (bit 14 set): returns (dlon, dlat)."""
    w = (w & ~0x4000) | ((w >> 1) & 0x4000)      # bit 14 := bit 15
    hi = w >> 8
    lo = w & 0xFF
    return (hi - 256 if hi & 0x80 else hi, lo - 256 if lo & 0x80 else lo)


def decodelong(w1, w2, w3, w4):
    """Long delta (bit 14 of w1 clear): returns (dlon, dlat)."""
    w1 = (w1 & ~0x4000) | ((w1 >> 1) & 0x4000)  # bit 14 := bit 15
    if w3 & 0x8000:
        w3 |= 0x4000
    return (s32((w1 << 16) | w2), s32((w3 << 16) | w4))


CBD_KINDS = {
    0x20770002: ('<', False),
    0x20770033: ('<', True),
    0x02007720: ('>', False),
    0x33007720: ('>', True),
}


def readwhole(run, name):
    """The bytes of an input file; the run ends when it cannot be read."""
    try:
        with open(name, 'rb') as fh:
            return fh.read()
    except OSError:
        run.fail("Can't load %s\n" % name, 0)


def loadcbd(run, name):
    """Returns True when the file was read, False when it was abandoned."""
    run.say("Loading CBD file: %s\n" % name)
    data = readwhole(run, name)

    def truncated():
        run.fail("ERROR: %s is truncated or has an offset outside the file\n" % name)

    kind = None
    if len(data) >= 20:
        kind = CBD_KINDS.get(int.from_bytes(data[0:4], 'little'))
    if kind is not None and kind[1] and len(data) < 52:
        kind = None
    if kind is None:
        run.say("ERROR: %s has invalid header\n" % name)
        return False
    order, newver = kind
    # The directory offset and the data offsets are unsigned.
    head = struct.unpack_from(order + 'iIiii', data, 0)
    diroff, reccount = head[1], head[2]
    lonunits = 1296000.0
    latbias = lonbias = 0
    if newver:
        ext = struct.unpack_from(order + '8i', data, 20)
        shift, latbias, lonbias = ext[5], ext[6], ext[7]
        try:
            lonunits = math.ldexp(1.0, shift) * 1296000.0
        except OverflowError:
            lonunits = math.inf
    run.lonunits = lonunits
    run.radperunit = TWOPI / lonunits if lonunits != 0.0 else math.inf
    run.say("File has lonunits:%f\n" % lonunits)

    size = len(data)
    fmt_u32 = struct.Struct(order + 'I')
    fmt_head = struct.Struct(order + 'iiihh')
    fmt_w = struct.Struct(order + 'H')
    fmt_w3 = struct.Struct(order + 'HHH')

    for i in range(reccount if reccount > 0 else 0):
        entry = diroff + 28 * i
        if entry + 28 > size:
            truncated()
        dataoff = fmt_u32.unpack_from(data, entry + 20)[0]
        if dataoff + 16 > size:
            truncated()
        lon0, lat0, _rid, ndelta, _pad = fmt_head.unpack_from(data, dataoff)
        lon = s32(lon0 + lonbias)
        lat = s32(lat0 + latbias)
        run.pnum = 0
        run.addpoint(lon, lat)
        pos = dataoff + 16
        for _ in range(ndelta if ndelta > 0 else 0):
            if pos + 2 > size:
                truncated()
            w = fmt_w.unpack_from(data, pos)[0]
            pos += 2
            if w & 0x4000:
                dlon, dlat = decodeshort(w)
            else:
                if pos + 6 > size:
                    truncated()
                w2, w3, w4 = fmt_w3.unpack_from(data, pos)
                pos += 6
                dlon, dlat = decodelong(w, w2, w3, w4)
            lon = s32(lon + dlon)
            lat = s32(lat + dlat)
            run.addpoint(lon, lat)
        emitstring(run)
        run.pnum = 0
    return True


# ---------------------------------------------------------------------------
# Prefix code: construction (writer side)
# ---------------------------------------------------------------------------

def codeorder(lengths):
    """The used symbols (length > 0) in code order: collected ascending, then the
    exchange ordering (for each j, compare with every earlier position i and
    exchange when the symbol now at j is strictly shorter)."""
    order = [s for s in range(len(lengths)) if lengths[s] > 0]
    k = len(order)
    for j in range(1, k):
        for i in range(j):
            if lengths[order[j]] < lengths[order[i]]:
                order[i], order[j] = order[j], order[i]
    return order


def reversebits(v, n):
    r = 0
    for _ in range(n):
        r = (r << 1) | (v & 1)
        v >>= 1
    return r


def makehuffman(huffcount):
    """Returns (hufflen, huffcode) for 2048 symbol counts.  huffcode entries of
    unused symbols are 0."""
    nsym = len(huffcount)
    weight = [0] * (2 * nsym)
    parent = [-1] * (2 * nsym)
    active = []
    for s in range(nsym):
        if huffcount[s] != 0:
            active.append(s)
            weight[s] = huffcount[s]
    m = len(active)
    used = list(active)
    node = nsym
    root = -1
    while m >= 2:
        if weight[active[1]] < weight[active[0]]:
            first, second = 1, 0
        else:
            first, second = 0, 1
        for p in range(m - 1, 1, -1):
            wp = weight[active[p]]
            if wp < weight[active[second]]:
                if wp < weight[active[first]]:
                    second = first
                    first = p
                else:
                    second = p
        weight[node] = weight[active[first]] + weight[active[second]]
        parent[active[first]] = node
        parent[active[second]] = node
        active[first] = node
        active[second] = active[m - 1]
        del active[m - 1]
        m -= 1
        root = node
        node += 1

    hufflen = [0] * nsym
    if len(used) == 1:
        hufflen[used[0]] = 1
    elif len(used) >= 2:
        for s in used:
            depth = 0
            x = s
            while x != root:
                x = parent[x]
                depth += 1
            hufflen[s] = depth

    huffcode = [0] * nsym
    order = codeorder(hufflen)
    if order:
        top = hufflen[order[-1]]
        acc = 0
        for s in order:
            huffcode[s] = reversebits(acc, top)
            acc += 1 << (top - hufflen[s])
    return hufflen, huffcode


# ---------------------------------------------------------------------------
# Prefix code: decoding tables and bit reader (reader side)
# ---------------------------------------------------------------------------

class Decoder:
    """Decoding tables built from the code lengths alone."""

    def __init__(self, hufflen):
        self.hufflen = hufflen
        self.order = codeorder(hufflen)
        self.bound = []
        self.tab = [-1] * 2048
        self.maxlen = 0
        self.firstlong = 0
        self.ok = True
        n = len(self.order)
        if n == 0:
            return
        self.maxlen = hufflen[self.order[-1]]
        if self.maxlen > 25:
            self.ok = False
            return
        acc = 0
        fill = 0
        j = 0
        for k in range(n):
            length = hufflen[self.order[k]]
            acc += 1 << (self.maxlen - length)
            self.bound.append(acc)
            if length <= 11:
                self.firstlong = k + 1
                fill += 1 << (11 - length)
                if fill > 2048:          # over-full set of lengths
                    self.ok = False
                    return
                while j < fill:
                    self.tab[reversebits(j, 11)] = self.order[k]
                    j += 1
        if acc > (1 << self.maxlen):     # over-full set of lengths
            self.ok = False


class BitReader:
    """Fields of 1..25 bits, least significant bit first, from a byte string.
    Look-ahead past the end reads zeros; consuming past the end is an error."""

    def __init__(self, data):
        self.nbits = len(data) * 8
        self.data = bytes(data) + b'\x00' * 8
        self.pos = 0
        self.overrun = False

    def peekbits(self, n):
        p = self.pos
        i = p >> 3
        w = int.from_bytes(self.data[i:i + 4], 'little')
        return (w >> (p & 7)) & ((1 << n) - 1)

    def skipbits(self, n):
        self.pos += n
        if self.pos > self.nbits:
            self.overrun = True

    def getbits(self, n):
        v = self.peekbits(n)
        self.skipbits(n)
        return v

    def getsymbol(self, dec):
        """Returns the next symbol, or -1 when the bits match no code."""
        s = dec.tab[self.peekbits(11)]
        if s == -1:
            if dec.maxlen <= 11:
                return -1
            v = reversebits(self.peekbits(dec.maxlen), dec.maxlen)
            i = dec.firstlong
            while i < len(dec.bound) and v >= dec.bound[i]:
                i += 1
            if i >= len(dec.bound):
                return -1
            s = dec.order[i]
        self.skipbits(dec.hufflen[s])
        return s


# ---------------------------------------------------------------------------
# KAVEL reader
# ---------------------------------------------------------------------------

def loadkavel(run, name):
    run.say("Loading KAVEL file: %s\n" % name)
    data = readwhole(run, name)
    if len(data) < 8:
        run.fail("ERROR: %s is shorter than its header\n" % name)
    lonunits_i, npoints = struct.unpack_from('<ii', data, 0)
    run.lonunits = float(lonunits_i)
    run.say("File has lonunits:%f\n" % run.lonunits)
    if lonunits_i <= 0:
        run.fail("ERROR: %s has lonunits of 0 or less\n" % name)
    run.radperunit = TWOPI / run.lonunits
    half = lonunits_i >> 1

    def damaged(what):
        run.fail("ERROR: %s is damaged (%s)\n" % (name, what))

    br = BitReader(data[8:])
    ccols = br.getbits(5)
    crows = br.getbits(5)
    scols = br.getbits(5)
    srows = br.getbits(5)
    hufflen = [0] * NSYM
    for r in range(crows):
        for c in range(ccols):
            hufflen[r * 32 + c] = br.getbits(5)
    for r in range(srows):
        for c in range(scols):
            hufflen[1024 + r * 32 + c] = br.getbits(5)
    if br.overrun:
        damaged("stream ends inside the code tables")
    dec = Decoder(hufflen)
    if not dec.ok:
        damaged("code lengths do not form a prefix code of at most 25 bits")

    def getdiff(c):
        if c == 0:
            return 0
        if c >= 27:
            damaged("size class %d" % c)
        mag = 1 if c == 1 else br.getbits(c - 1) + (1 << (c - 1))
        return -mag if br.getbits(1) else mag

    x = 0
    y = 0
    run.pnum = 0
    for i in range(npoints if npoints > 0 else 0):
        s = br.getsymbol(dec)
        if s < 0:
            damaged("no code matches at point %d" % i)
        if (s & STARTBIT) and i > 0:
            emitstring(run)
            run.pnum = 0
        d = getdiff(s & 31)
        x = s32(x + d)
        if x < -half:
            x = s32(x + lonunits_i)
        if x >= half:
            x = s32(x - lonunits_i)
        e = getdiff((s >> 5) & 31)
        y = s32(y + e)
        if br.overrun:
            damaged("stream ends before point %d is complete" % i)
        run.addpoint(x, y)
    emitstring(run)
    run.pnum = 0


# ---------------------------------------------------------------------------
# Quantiser and encoder
# ---------------------------------------------------------------------------

def codedpoints(run):
    """Yields (symbol, dlon, dlat) for every coded point, in store order.
    Identical on every call: both passes of the encoder use it."""
    olon = run.olonunits
    half = olon >> 1
    nfiles = len(run.filestart)
    v = 0
    nextstart = run.filestart[1] if nfiles > 1 else None
    prevlon = 0
    prevlat = 0
    lllon, lllat = run.lllon, run.lllat
    for k in range(run.numout):
        while nextstart is not None and nextstart <= k:
            v += 1
            nextstart = run.filestart[v + 1] if v + 1 < nfiles else None
        scale = run.filescale[v]
        a = lllon[k] * scale
        b = lllat[k] * scale
        if not (math.isfinite(a) and math.isfinite(b)):
            run.fail("ERROR: quantised point %d does not fit 32 bits\n" % k)
        lon = round(a)
        lat = round(b)
        if not (fits32(lon) and fits32(lat)):
            run.fail("ERROR: quantised point %d does not fit 32 bits\n" % k)
        dlon = s32(lon - prevlon)
        if dlon < -half:
            dlon = s32(dlon + olon)
        if dlon >= half:
            dlon = s32(dlon - olon)
        dlat = s32(lat - prevlat)
        prevlon = lon
        prevlat = lat
        if dlon == 0 and dlat == 0:
            continue                 # dropped, start bit or not
        cl = sizeclass(dlon)
        cr = sizeclass(dlat)
        if cl >= 27 or cr >= 27:
            run.fail("ERROR: difference at point %d has size class %d\n" % (k, max(cl, cr)))
        sym = 32 * cr + cl
        if run.isstart(k):
            sym += STARTBIT
        yield sym, dlon, dlat


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.pending = 0

    def putbits(self, v, n):
        self.acc |= (v & ((1 << n) - 1)) << self.pending
        self.pending += n
        while self.pending >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.pending -= 8

    def flushbits(self):
        self.out.append(self.acc & 0xFF)
        self.acc = 0
        self.pending = 0


def putdiff(bw, d):
    c = sizeclass(d)
    if c >= 2:
        bw.putbits(abs(d) - (1 << (c - 1)), c - 1)
    if c >= 1:
        bw.putbits(1 if d < 0 else 0, 1)


def writekavel(run, outfile):
    """Returns (numpoints, numstrings)."""
    huffcount = [0] * NSYM
    numpoints = 0
    numstrings = 0
    for sym, _dlon, _dlat in codedpoints(run):
        huffcount[sym] += 1
        numpoints += 1
        if sym >= STARTBIT:
            numstrings += 1
    dims = [0, 0, 0, 0]             # cont cols, cont rows, start cols, start rows
    for sym in range(NSYM):
        if huffcount[sym]:
            t = 2 if sym & STARTBIT else 0
            c = sym & 31
            r = (sym >> 5) & 31
            dims[t] = max(dims[t], c + 1)
            dims[t + 1] = max(dims[t + 1], r + 1)
    hufflen, huffcode = makehuffman(huffcount)

    lines = ["\rHuffman bit lengths:\n"]
    for r in range(dims[1]):
        lines.append("".join("%2ld " % hufflen[32 * r + c] for c in range(dims[0])) + "\n")
    lines.append("\n")
    for r in range(dims[3]):
        lines.append("".join("%2ld " % hufflen[1024 + 32 * r + c] for c in range(dims[2])) + "\n")
    run.say("".join(lines))
    if max(hufflen) > 25:
        run.fail("Huffman bit count out of range! (>25) \n", 0)

    bw = BitWriter()
    for d in dims:
        bw.putbits(d, 5)
    for r in range(dims[1]):
        for c in range(dims[0]):
            bw.putbits(hufflen[32 * r + c], 5)
    for r in range(dims[3]):
        for c in range(dims[2]):
            bw.putbits(hufflen[1024 + 32 * r + c], 5)
    for sym, dlon, dlat in codedpoints(run):
        bw.putbits(huffcode[sym], hufflen[sym])
        putdiff(bw, dlon)
        putdiff(bw, dlat)
    bw.flushbits()
    blob = struct.pack('<ii', s32(run.olonunits), numpoints) + bytes(bw.out)
    try:
        with open(outfile, 'wb') as fh:
            fh.write(blob)
    except OSError:
        run.fail("Can't write %s\n" % outfile)
    return numpoints, numstrings


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------

_WS = ' \t\n\v\f\r'


def c_atof(text):
    """Leading-prefix conversion like the C runtime's atof: 0.0 when nothing
    converts."""
    import re
    t = text.lstrip(_WS)
    m = re.match(r'[+-]?0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?\d+)?', t)
    if m:
        s = m.group(0)
        neg = s.startswith('-')
        body = s.lstrip('+-')
        if 'p' not in body.lower():
            body += 'p0'
        v = float.fromhex(body)
        return -v if neg else v
    m = re.match(r'[+-]?(?:inf(?:inity)?|nan)', t, re.IGNORECASE)
    if m:
        return float(m.group(0))
    m = re.match(r'[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?', t)
    if m:
        return float(m.group(0))
    return 0.0


def c_atol(text):
    """Leading-prefix conversion like atol (saturating at 64 bits), kept as a
    signed 32-bit value."""
    import re
    t = text.lstrip(_WS)
    m = re.match(r'[+-]?\d+', t)
    if not m:
        return 0
    v = int(m.group(0))
    v = max(-(1 << 63), min((1 << 63) - 1, v))
    return s32(v)


def iscbdname(name):
    return len(name) >= 4 and name[-4:].lower() == '.cbd'


def run_conversion(outfile, tol_text, maxdist_text, angles_text, infiles, sink=None):
    """The whole run.  Returns the exit status."""
    run = Run(0.0, 0.0, 0, sink)
    try:
        if len(infiles) > MAXFILES:
            run.fail("FATAL ERROR: TOO MANY FILES SELECTED! (MAX is %d)\n" % MAXFILES, 0)
        tolerance = c_atof(tol_text)
        maxdist = c_atof(maxdist_text)
        olonunits = c_atol(angles_text)
        if olonunits >= OLONLIMIT:
            run.fail("olonunits must be < 33554432 because huffman code only reads 25 bits\n", 0)
        run.tolerance = tolerance
        x = maxdist * KM
        run.maxdist2 = x * x
        run.olonunits = olonunits
        for name in infiles:
            run.filestart.append(run.numout)
            run.filescale.append(0.0)
            if iscbdname(name):
                ok = loadcbd(run, name)
            else:
                loadkavel(run, name)
                ok = True
            if ok:
                run.filescale[-1] = (float(olonunits) / run.lonunits
                                     if run.lonunits != 0.0 else math.inf)
        numpoints, numstrings = writekavel(run, outfile)
        run.say("Numpoints = %ld, Numstrings = %ld\n" % (numpoints, numstrings))
        run.say("All done!\n")
        return 0
    except Stop as stop:
        return stop.status


# ---------------------------------------------------------------------------
# Self-tests
# ---------------------------------------------------------------------------

def _cbd_bytes(records, order='<', newver=False, shift=0, latbias=0, lonbias=0,
               dir_first=True):
    """Builds a CBD file.  records: list of (lon0, lat0, [word, ...]) where the
    words are the delta words already encoded, or None for 'encode deltas from
    points' handled by _cbd_encode."""
    hlen = 52 if newver else 20
    version = 0x20770033 if newver else 0x20770002
    blobs = []
    for lon0, lat0, words, count in records:
        b = struct.pack(order + 'iiihh', lon0, lat0, 0, count, 0)
        b += b''.join(struct.pack(order + 'H', w) for w in words)
        blobs.append(b)
    n = len(records)
    dirsize = 28 * n
    if dir_first:
        diroff = hlen
        pos = hlen + dirsize
    else:
        diroff = hlen + sum(len(b) for b in blobs)
        pos = hlen
    offs = []
    for b in blobs:
        offs.append(pos)
        pos += len(b)
    head = struct.pack(order + '5i', version, diroff, n, 0, 0)
    if newver:
        head += struct.pack(order + '8i', 0, 0, 0, 0, 0, shift, latbias, lonbias)
    direc = b''.join(struct.pack(order + '5iihh', i + 1, 0, 0, 0, 0, offs[i], 0, 0)
                     for i in range(n))
    body = b''.join(blobs)
    return head + (direc + body if dir_first else body + direc)


def _encode_deltas(points):
    """Delta words for a list of points, short form whenever it fits."""
    words = []
    for (a, b), (c, d) in zip(points, points[1:]):
        dl, dt = c - a, d - b
        if -64 <= dl <= 63 and -128 <= dt <= 127:
            w = ((dl & 0xFF) << 8) | (dt & 0xFF)
            w |= 0x4000
            words.append(w)
        else:
            v = dl & 0xFFFFFFFF
            w1 = (v >> 16) & 0xBFFF          # bit 14 clear marks the long form
            w2 = v & 0xFFFF
            u = dt & 0xFFFFFFFF
            words += [w1, w2, (u >> 16) & 0xFFFF, u & 0xFFFF]
    return words


def _rec(points):
    return (points[0][0], points[0][1], _encode_deltas(points), len(points) - 1)


def selftest():
    failures = []
    checks = [0]

    def check(cond, what):
        checks[0] += 1
        if not cond:
            failures.append(what)

    def eq(got, want, what):
        check(got == want, "%s: got %r, want %r" % (what, got, want))

    # --- CBD delta forms -------------------------------------------------
    eq(decodeshort(0x4000), (0, 0), "short 4000")
    eq(decodeshort(0x40FF), (0, -1), "short 40FF")
    eq(decodeshort(0x4180), (1, -128), "short 4180")
    eq(decodeshort(0x7F7F), (63, 127), "short 7F7F")
    eq(decodeshort(0xC000), (-64, 0), "short C000")
    eq(decodeshort(0xFF80), (-1, -128), "short FF80")
    eq(decodelong(0x0000, 0x0100, 0xFFFF, 0xFFFF), (256, -1), "long 256,-1")
    eq(decodelong(0xBFFF, 0xFFFE, 0xFFFF, 0xFFFF), (-2, -1), "long -2,-1")
    eq(decodelong(0x8000, 0x0000, 0x8000, 0x0000), (-(1 << 30), -(1 << 30)), "long -2^30")
    eq(decodelong(0x0000, 0x0040, 0x4000, 0x0000), (64, 1 << 30), "long 64,2^30")

    # --- prefix code construction ---------------------------------------
    counts = [0] * NSYM
    for s, c in ((1, 10), (2, 10), (3, 5), (33, 5), (34, 3), (1025, 2), (1057, 1)):
        counts[s] = c
    hl, hc = makehuffman(counts)
    want = {1: (2, 0), 2: (2, 2), 3: (3, 1), 33: (3, 5), 34: (3, 3), 1025: (4, 7), 1057: (4, 15)}
    for s, (L, code) in want.items():
        eq((hl[s], hc[s]), (L, code), "seven counts from 10 to 1, start symbols among them: symbol %d" % s)
    eq(sum(1 for v in hl if v), 7, "seven counts from 10 to 1: symbols with a code")

    def huff(cs):
        c = [0] * NSYM
        for i, v in enumerate(cs):
            c[i] = v
        return makehuffman(c)

    hl, hc = huff([7, 3])
    eq((hl[0], hl[1], hc[0], hc[1]), (1, 1, 0, 1), "two symbols 7,3")
    hl, hc = huff([1, 9])
    eq((hl[0], hl[1], hc[0], hc[1]), (1, 1, 0, 1), "two symbols 1,9")
    hl, hc = huff([1, 1, 1, 1, 1])
    eq(hl[:5], [3, 3, 2, 2, 2], "counts 1x5 lengths")
    eq(codeorder(hl), [2, 3, 4, 1, 0], "counts 1x5 order")
    eq(hc[:5], [7, 3, 0, 2, 1], "counts 1x5 codes")
    hl, hc = huff([1, 1, 1, 1])
    eq(hl[:4], [2, 2, 2, 2], "counts 1x4 lengths")
    eq(codeorder(hl), [0, 1, 2, 3], "counts 1x4 order")
    eq(hc[:4], [0, 2, 1, 3], "counts 1x4 codes")
    hl, hc = huff([2, 1, 1])
    eq(hl[:3], [1, 2, 2], "counts 2,1,1 lengths")
    eq(hc[:3], [0, 1, 3], "counts 2,1,1 codes")
    hl, hc = huff([1, 1, 2])
    eq(hl[:3], [2, 2, 1], "counts 1,1,2 lengths")
    eq(codeorder(hl), [2, 1, 0], "counts 1,1,2 order")
    eq(hc[:3], [3, 1, 0], "counts 1,1,2 codes")
    # equal weights at positions 0 and 1: position 0 is the first pick, so the
    # lighter symbol 2 is merged with symbol 0
    hl, hc = huff([2, 2, 1])
    eq(hl[:3], [2, 1, 2], "counts 2,2,1 lengths")
    eq(hc[:3], [1, 0, 3], "counts 2,2,1 codes")
    # three equal weights from position 2 on: the scan runs from the end of the
    # list back to position 2, so symbols 4 and 3 are merged first
    hl, hc = huff([5, 5, 1, 1, 1])
    eq(hl[:5], [2, 1, 3, 4, 4], "counts 5,5,1,1,1 lengths")
    eq(codeorder(hl), [1, 0, 2, 3, 4], "counts 5,5,1,1,1 order")
    eq(hc[:5], [1, 0, 3, 7, 15], "counts 5,5,1,1,1 codes")
    c1 = [0] * NSYM
    c1[77] = 5
    hl, hc = makehuffman(c1)
    eq((hl[77], hc[77], sum(hl)), (1, 0, 1), "single used symbol")
    hl, hc = makehuffman([0] * NSYM)
    eq(sum(hl), 0, "no used symbol")

    def lens(ls):
        a = [0] * NSYM
        a[:len(ls)] = ls
        return a

    eq(codeorder(lens([2, 2, 1])), [2, 1, 0], "order 2,2,1")
    eq(codeorder(lens([2, 2, 3, 3, 2])), [0, 1, 4, 3, 2], "order 2,2,3,3,2")
    eq(codeorder(lens([2, 2, 2, 1])), [3, 1, 2, 0], "order 2,2,2,1")
    eq(codeorder(lens([3, 1, 3, 2])), [1, 3, 2, 0], "order 3,1,3,2")

    # --- decoding tables -------------------------------------------------
    d = Decoder(lens([2, 2, 1]))
    eq(d.order, [2, 1, 0], "decoder 2,2,1 order")
    eq(d.bound, [2, 3, 4], "decoder 2,2,1 bounds")
    eq((d.maxlen, d.firstlong), (2, 3), "decoder 2,2,1 maxlen/firstlong")
    check(all(d.tab[p] == (2 if p % 2 == 0 else (1 if p % 4 == 1 else 0)) for p in range(2048)),
          "decoder 2,2,1 table")
    d = Decoder(lens(list(range(1, 13)) + [12]))
    eq(d.maxlen, 12, "decoder 1..12,12 maxlen")
    eq(d.firstlong, 11, "decoder 1..12,12 firstlong")
    eq(d.bound, [2048, 3072, 3584, 3840, 3968, 4032, 4064, 4080, 4088, 4092, 4094, 4095, 4096],
       "decoder 1..12,12 bounds")
    eq((d.tab[2047], d.tab[1023]), (-1, 10), "decoder 1..12,12 table entries")
    br = BitReader(bytes([0xFF, 0x07, 0x00]))          # eleven 1-bits, then 0
    eq((br.getsymbol(d), br.pos), (11, 12), "decode eleven 1-bits and a 0")
    br = BitReader(bytes([0xFF, 0x0F, 0x00]))          # twelve 1-bits
    eq((br.getsymbol(d), br.pos), (12, 12), "decode twelve 1-bits")

    # --- bit reader ------------------------------------------------------
    br = BitReader(bytes([0b10110101, 0x00]))
    eq(br.getbits(5), 0b10101, "getbits(5) low bits")
    eq(br.getbits(3), 0b101, "getbits(3) top bits")
    br = BitReader(bytes([0x80, 0xFF, 0xFF, 0xFF, 0x00]))
    br.skipbits(7)
    eq(br.getbits(25), (1 << 25) - 1, "getbits(25) at bit 7")
    br = BitReader(bytes([0x5A, 0x3C]))
    eq((br.peekbits(9), br.peekbits(9)), (0x05A, 0x05A), "peek twice")
    # putbits / getbits round trip across many blocks, mixed widths
    import random
    rnd = random.Random(12345)
    fields = [(rnd.randrange(1 << w), w) for w in (rnd.randint(1, 25) for _ in range(20000))]
    bw = BitWriter()
    for v, w in fields:
        bw.putbits(v, w)
    bw.flushbits()
    check(len(bw.out) > 16384, "round trip spans more than one block")
    br = BitReader(bw.out)
    check(all(br.getbits(w) == v for v, w in fields), "putbits/getbits round trip")
    bw = BitWriter()
    bw.putbits(0xAB, 8)
    bw.flushbits()
    eq(bytes(bw.out), b'\xab\x00', "whole 0 byte after a byte-aligned stream")

    # --- simplification --------------------------------------------------
    rpu360 = TWOPI / 360.0
    eq(simplify([0, 1, 2], [0, 0, 0], 3, 0.0, rpu360), [0, 1, 2], "tolerance 0")
    eq(simplify([0, 1, 2], [0, 0, 0], 3, -1.0, rpu360), [0, 1, 2], "tolerance negative")
    eq(simplify([0, 1], [0, 0], 2, 5.0, rpu360), [0, 1], "pnum 2")
    eq(simplify([7], [3], 1, 5.0, rpu360), [0, 0], "pnum 1 positive tolerance")
    eq(simplify([7], [3], 1, 0.0, rpu360), [0], "pnum 1 tolerance 0")
    eq(simplify([], [], 0, 5.0, rpu360), [], "pnum 0")
    eq(simplify([0, 45, 90], [0, 0, 0], 3, 1866.0, rpu360), [0, 1, 2], "45 deg, 1866 km")
    eq(simplify([0, 45, 90], [0, 0, 0], 3, 1867.0, rpu360), [0, 2], "45 deg, 1867 km")
    eq(simplify([5, 5, 5, 5, 9], [1, 1, 1, 1, 1], 5, 1.0, rpu360), [0, 4], "repeats of the first point")
    # two interior points at exactly the same distance (the same position):
    # the later one becomes the split point
    eq(simplify([0, 10, 10, 30], [0, 5, 5, 0], 4, 1.0, rpu360), [0, 2, 3],
       "equal distances: later index splits")
    # closed string: chord of length 0, split at the point farthest from the start
    eq(simplify([0, 10, 30, 10, 0], [0, 1, 0, -1, 0], 5, 1000.0, rpu360), [0, 2, 4], "closed string")

    # a distance exactly equal to the scaled tolerance splits the stretch: closed
    # string (0,0) (2,0) (0,0) in 360 units, the chord has length 0 and the middle
    # point's squared distance is |P - S|^2 with S = (1, 0, 0)
    a = 2 * rpu360
    dmid = (math.cos(a) - 1.0) * (math.cos(a) - 1.0) + math.sin(a) * math.sin(a) + 0.0
    texact = None
    x = math.sqrt(dmid) / KM
    for _ in range(60):
        x = math.nextafter(x, -math.inf)
    for _ in range(120):
        if (x * KM) * (x * KM) == dmid:
            texact = x
            break
        x = math.nextafter(x, math.inf)
    check(texact is not None, "found a tolerance whose square equals the distance")
    if texact is not None:
        eq(simplify([0, 2, 0], [0, 0, 0], 3, texact, rpu360), [0, 1, 2],
           "distance equal to the tolerance splits")
        eq(simplify([0, 2, 0], [0, 0, 0], 3, math.nextafter(texact, math.inf), rpu360),
           [0, 2], "distance just below the tolerance drops")

    # --- emission and densification -------------------------------------
    # order of operations: 0 - (9 * 5) * (1/6) is exactly -7.5 -> -8 (ties to
    # even); the other grouping, 9 * (5 * (1/6)), would give -7.49999... -> -7
    eq(interpolate(0, 9, 5, 1.0 / 6), -8, "inserted point: (dv * i) * f")
    eq(piececount(2.2201, 1.0), 1, "sqrt 1.49: one piece, no insertion")
    eq(piececount(2.25, 1.0), 2, "sqrt 1.5: 2 pieces")
    eq(piececount(6.25, 1.0), 2, "sqrt 2.5: 2 pieces (ties to even)")
    eq(piececount(12.25, 1.0), 4, "sqrt 3.5: 4 pieces")
    eq(piececount(1.0, 1.0), 0, "d2 equal maxdist2: nothing")
    eq(piececount(3.0, 0.0), 0, "maxdist 0: nothing")
    eq(interpolate(1, 1, 1, 0.5), 0, "inserted 0.5 -> 0")
    eq(interpolate(3, 3, 1, 0.5), 2, "inserted 1.5 -> 2")
    eq(interpolate(-1, -1, 1, 0.5), 0, "inserted -0.5 -> 0")
    eq(interpolate(-3, -3, 1, 0.5), -2, "inserted -1.5 -> -2")

    def emit(points, tolerance, maxdist, lonunits):
        r = Run(tolerance, maxdist, 360, sink=[])
        r.radperunit = TWOPI / lonunits
        for a, b in points:
            r.addpoint(a, b)
        emitstring(r)
        return r

    d2 = chord2(179, 0, -179, 0, TWOPI / 360.0)
    # with n = 2, the point is in the middle of the raw -358 degree difference
    r = Run(0.0, 0.0, 360, sink=[])
    r.radperunit = TWOPI / 360.0
    r.maxdist2 = d2 / 4.0
    r.addpoint(179, 0)
    r.addpoint(-179, 0)
    emitstring(r)
    eq(list(zip(r.lllon, r.lllat)), [(179, 0), (0, 0), (-179, 0)], "antimeridian n=2")
    # the segment +179 -> -179 degrees is a 2-degree chord: 2 sin(1 deg) on the
    # unit sphere, 222.38 km; maxdist 148.3 km gives a ratio of 1.4995 (no
    # insertion), 148.2 km 1.5005 (one point, at 0), 70 km 3.18 (two points)
    for maxdist, want in ((148.3, [179, -179]), (148.2, [179, 0, -179]), (100.0, [179, 0, -179]),
                          (70.0, [179, 60, -60, -179])):
        r = emit([(179, 0), (-179, 0)], 0.0, maxdist, 360.0)
        eq(r.lllon, want, "antimeridian segment, maxdist %g km" % maxdist)
    r = emit([(0, 0), (90, 0)], 0.0, 0.0, 360.0)
    eq(r.lllon, [0, 90], "maxdist 0: nothing inserted")
    r = emit([(0, 0), (90, 0)], 0.0, -3000.0, 360.0)
    eq(r.lllon, [0, 30, 60, 90], "maxdist -3000 km acts as 3000 km (90 deg = 9010 km chord)")
    r = Run(0.0, 0.0, 3600, sink=[])
    r.radperunit = TWOPI / 3600.0
    r.maxdist2 = chord2(1790, 0, -1790, 0, r.radperunit) / 9.0
    r.addpoint(1790, 0)
    r.addpoint(-1790, 0)
    emitstring(r)
    eq(r.lllon, [1790, 597, -597, -1790], "antimeridian n=3 (+-59.7 deg)")
    r = emit([(12, 34)], 5.0, 100.0, 1296000.0)
    eq((r.lllon, r.lllat, r.isstart(0), r.isstart(1)), ([12, 12], [34, 34], 1, 0),
       "one-point string, positive tolerance")
    r = emit([(12, 34)], 0.0, 100.0, 1296000.0)
    eq((r.lllon, r.isstart(0)), ([12], 1), "one-point string, tolerance 0")
    r = Run(0.0, 0.0, 360, sink=[])
    emitstring(r)
    eq(r.numout, 0, "empty polyline stores nothing")

    # --- quantiser: longitude wrapping ---------------------------------
    def diffs(pts, olon):
        r = Run(0.0, 0.0, olon, sink=[])
        r.filestart = [0]
        r.filescale = [1.0]
        for a, b in pts:
            r.store(a, b)
        return [(dl, dt) for _s, dl, dt in codedpoints(r)]

    eq(diffs([(179, 0), (-179, 0)], 360)[1], (2, 0), "360: 179 -> -179")
    eq(diffs([(-179, 0), (179, 0)], 360)[1], (-2, 0), "360: -179 -> 179")
    eq(diffs([(0, 1), (180, 1)], 360)[1], (-180, 0), "360: +180 -> -180")
    eq(diffs([(0, 1), (-180, 1)], 360)[1], (-180, 0), "360: -180 stays")
    eq(diffs([(1, 0), (1, 180)], 360)[1], (0, 180), "360: latitude 180 stays")
    eq(diffs([(0, 1), (181, 1)], 361)[1], (-180, 0), "361: 181 -> -180")
    eq(diffs([(0, 1), (180, 1)], 361)[1], (-181, 0), "361: 180 -> -181")
    eq(diffs([(0, 1), (-181, 1)], 361)[1], (-181, 0), "361: -181 -> -181")
    eq(diffs([(0, 0), (5, 5)], 360), [(5, 5)], "first point at (0,0) dropped")

    # --- range and capacity errors --------------------------------------
    def stops(fn):
        try:
            fn()
        except Stop as stop:
            return stop.status
        return None

    def quantise_all(pts, scale, olon):
        r = Run(0.0, 0.0, olon, sink=[])
        r.filestart = [0]
        r.filescale = [scale]
        for a, b in pts:
            r.store(a, b)
        return lambda: list(codedpoints(r))

    eq(stops(quantise_all([(100, 0)], 30000000.0, 33554431)), 1, "quantised point beyond 32 bits")
    eq(stops(quantise_all([(0, 1 << 26)], 1.0, 33554431)), 1, "size class 27")
    eq(stops(quantise_all([(0, (1 << 26) - 1)], 1.0, 33554431)), None, "size class 26 accepted")
    r = Run(0.0, 0.0, 360, sink=[])
    r.lllon = [0] * LLMAX
    r.lllat = [0] * LLMAX
    eq(stops(lambda: r.store(1, 1)), 1, "output store full")

    # Fibonacci counts give the deepest tree: 27 symbols reach length 26
    fib = [1, 1]
    while len(fib) < 27:
        fib.append(fib[-1] + fib[-2])
    c27 = [0] * NSYM
    for i, f in enumerate(fib):
        c27[i] = f
    hl, _hc = makehuffman(c27)
    eq((max(hl), hl[0], hl[26]), (26, 26, 1), "Fibonacci counts, 27 symbols")

    def fibrun(nsyms, outname):
        # continuation symbols 32*r (latitude class r = 1..nsyms-1, signs
        # alternating so the latitude stays small) and symbol 1 (dlon +-1)
        r = Run(0.0, 0.0, 33554431, sink=[])
        r.filestart = [0]
        r.filescale = [1.0]
        lon = lat = 0
        sign = {}
        steps = []
        for i in range(nsyms):
            steps += [i] * fib[i]
        steps.sort(key=lambda i: (i * 7919) % nsyms)
        for i in steps:
            sg = sign.get(i, 1)
            sign[i] = -sg
            if i == 0:
                lon += sg
            else:
                lat += sg * (1 << (i - 1))
            r.store(lon, lat)
        status = stops(lambda: writekavel(r, outname))
        return status, b''.join(r.sink).decode(), os.path.exists(outname)

    tmp = tempfile.mkdtemp(prefix='kavelref-')
    try:
        st, text, exists = fibrun(27, os.path.join(tmp, 'f27.dat'))
        eq((st, exists), (0, False), "code length 26: run ends, no file")
        check(text.endswith("Huffman bit count out of range! (>25) \n") and "26 " in text,
              "code length 26: tables, then the message")
        st, text, exists = fibrun(26, os.path.join(tmp, 'f26.dat'))
        eq((st, exists), (None, True), "code length 25 accepted")
        check("25 " in text, "code length 25 printed")
    finally:
        for n in os.listdir(tmp):
            os.remove(os.path.join(tmp, n))
        os.rmdir(tmp)

    # --- end to end through files ---------------------------------------
    tmp = tempfile.mkdtemp(prefix='kavelref-')
    try:
        def path(n):
            return os.path.join(tmp, n)

        def runit(args, infiles):
            sink = []
            status = run_conversion(path('out.dat'), *args, infiles=infiles, sink=sink)
            text = b''.join(sink).decode('utf-8', 'surrogateescape')
            data = None
            if os.path.exists(path('out.dat')):
                with open(path('out.dat'), 'rb') as fh:
                    data = fh.read()
                os.remove(path('out.dat'))
            return status, text, data

        example = bytes.fromhex('00400000' '02000000' '23a00340') + b'\x00' * 34 + \
            bytes.fromhex('40489204')
        eq(len(example), 50, "example length")

        # (a) a tiny old little-endian CBD whose points quantise to the example
        with open(path('ex.cbd'), 'wb') as fh:
            fh.write(_cbd_bytes([_rec([(7910, 3955), (8147, 3955)])]))
        st, text, data = runit(('0', '0', '16384'), [path('ex.cbd')])
        eq(st, 0, "example run status")
        eq(data, example, "example file from CBD input")
        want_text = ("Loading CBD file: %s\nFile has lonunits:1296000.000000\n"
                     "\rHuffman bit lengths:\n 0  0  1 \n\n" % path('ex.cbd')
                     + (" 0 " * 8 + "\n") * 6 + " 0 " * 7 + " 1 \n"
                     + "Numpoints = 2, Numstrings = 1\nAll done!\n")
        eq(text, want_text, "example printout")

        # (b) the example itself as KAVEL input, re-written unchanged
        with open(path('ex.dat'), 'wb') as fh:
            fh.write(example)
        st, text, data = runit(('0', '0', '16384'), [path('ex.dat')])
        eq(data, example, "example re-written from KAVEL input")
        check(text.startswith("Loading KAVEL file: %s\nFile has lonunits:16384.000000\n"
                              % path('ex.dat')), "KAVEL loading lines")
        r = Run(0.0, 0.0, 16384, sink=[])
        loadkavel(r, path('ex.dat'))
        eq((r.lllon, r.lllat, r.isstart(0), r.isstart(1)), ([100, 103], [50, 50], 1, 0),
           "example read back as one string")

        # (c) the empty run: 11 bytes
        st, text, data = runit(('16', '200', '16384'), [])
        eq(data, bytes.fromhex('00400000' '00000000' '000000'), "empty run file")
        eq(text, "\rHuffman bit lengths:\n\nNumpoints = 0, Numstrings = 0\nAll done!\n",
           "empty run printout")

        # (d) all four CBD encodings of the same points give the same file (no
        # inserted points: those are rounded in the units of their file)
        recs_pts = [
            [(100000, 200000), (100010, 200003), (100500, 199000), (99000, 201000), (99001, 201000)],
            [(-500000, -100000), (-499990, -100000), (-400000, -90000)],
            [(3, 4)],
        ]
        outs = []
        for order in '<>':
            with open(path('o%s.cbd' % ord(order)), 'wb') as fh:
                fh.write(_cbd_bytes([_rec(p) for p in recs_pts], order=order,
                                    dir_first=(order == '<')))
            for shift, lab, lob in ((2, -1000, 2500), (3, 250000, -1300000)):
                f = 1 << shift
                pts = [[(a * f - lob, b * f - lab) for a, b in p] for p in recs_pts]
                n = path('n%d%d.CbD' % (ord(order), shift))
                with open(n, 'wb') as fh:
                    fh.write(_cbd_bytes([_rec(p) for p in pts], order=order, newver=True,
                                        shift=shift, latbias=lab, lonbias=lob))
                st, text, data = runit(('1', '0', '65536'), [n])
                check(("File has lonunits:%f\n" % (1296000.0 * f)) in text,
                      "new-version lonunits line, shift %d" % shift)
                outs.append(data)
            st, text, data = runit(('1', '0', '65536'), [path('o%s.cbd' % ord(order))])
            outs.append(data)
        check(outs[0] is not None and all(o == outs[0] for o in outs),
              "four CBD encodings give one output")

        # (e) negative unit shift, invalid header between two good files
        with open(path('neg.cbd'), 'wb') as fh:
            fh.write(_cbd_bytes([_rec([(1, 2), (3, 4)])], newver=True, shift=-1))
        with open(path('bad.cbd'), 'wb') as fh:
            fh.write(b'\x00' * 64)
        st, text, data = runit(('0', '0', '65536'),
                               [path('o60.cbd'), path('bad.cbd'), path('neg.cbd')])
        check("File has lonunits:648000.000000\n" in text, "shift -1 lonunits")
        check(("ERROR: %s has invalid header\n" % path('bad.cbd')) in text, "invalid header line")
        st2, text2, data2 = runit(('0', '0', '65536'), [path('o60.cbd'), path('neg.cbd')])
        eq(data, data2, "invalid header file leaves the others unaffected")

        # (f) a record of more than 16383 deltas continues as one string
        long_pts = [(1000 + i % 50, (i // 50) * 3) for i in range(20000)]
        with open(path('long.cbd'), 'wb') as fh:
            fh.write(_cbd_bytes([_rec(long_pts)]))
        st, text, data = runit(('0', '0', '1296000'), [path('long.cbd')])
        check(text.endswith("Numpoints = 20000, Numstrings = 1\nAll done!\n"),
              "long record: one string of 20000 points")
        with open(path('long.dat'), 'wb') as fh:
            fh.write(data)
        st, text, data2 = runit(('0', '0', '1296000'), [path('long.dat')])
        eq(data2, data, "long KAVEL string re-written unchanged")

        # (g) KAVEL read-back with 360 units: 180 reads back as -180
        r = Run(0.0, 0.0, 360, sink=[])
        r.filestart = [0]
        r.filescale = [1.0]
        for a, b in ((179, 10), (-179, 10), (180, 11)):
            r.store(a, b)
        r.polineto[0] = 1
        writekavel(r, path('w360.dat'))
        r2 = Run(0.0, 0.0, 360, sink=[])
        loadkavel(r2, path('w360.dat'))
        eq(r2.lllon, [179, -179, -180], "360 read back")

        # (h) olonunits limit
        st, text, data = runit(('0', '0', '33554432'), [])
        eq((st, data), (0, None), "olonunits 33554432 rejected")
        check(text == "olonunits must be < 33554432 because huffman code only reads 25 bits\n",
              "olonunits message")
        st, text, data = runit(('0', '0', '33554431'), [])
        check(data is not None and len(data) == 11, "olonunits 33554431 accepted")
    finally:
        for n in os.listdir(tmp):
            os.remove(os.path.join(tmp, n))
        os.rmdir(tmp)

    # --- argument conversion --------------------------------------------
    eq(c_atof('.2'), 0.2, "atof .2")
    eq(c_atof('  5km'), 5.0, "atof prefix")
    eq(c_atof('abc'), 0.0, "atof junk")
    eq(c_atol('16384x'), 16384, "atol prefix")
    eq(c_atol('x'), 0, "atol junk")
    check(iscbdname('MAP.CBD') and iscbdname('map.cbd') and iscbdname('map.Cbd'), "CBD names")
    check(not (iscbdname('map.dat') or iscbdname('CBD') or iscbdname('map.cb')
               or iscbdname('map.cbd2')), "KAVEL names")

    for f in failures:
        print("FAIL:", f)
    print("selftest: %d checks, %d failures" % (checks[0], len(failures)))
    return 1 if failures else 0


# ---------------------------------------------------------------------------

USAGE = "usage: kavelref.py OUTFILE TOLERANCE MAXDIST ANGLES [INFILE ...]\n" \
        "       kavelref.py --selftest\n"


def main(argv):
    if len(argv) == 2 and argv[1] == '--selftest':
        try:
            return selftest()
        except Stop as stop:
            print("selftest: a check stopped the run (status %d)" % stop.status)
            return 1
    if len(argv) < 5:
        sys.stdout.write(USAGE)
        return 2
    return run_conversion(argv[1], argv[2], argv[3], argv[4], argv[5:])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
