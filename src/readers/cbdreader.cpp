// The CBD reader. A CBD file is a header, a directory of line records and
// the records' point data; the directory says where each record's data
// begins, so the parts may lie in any order. The reader goes through the
// directory in order and hands each record to emitstring as one string.
//
// It reads through two file windows (filewindow.h), one on the directory
// and one on the point data. Each goes forward on its own, so a file costs
// about one system call per window's worth whatever the order of its
// parts. Every field is checked against the file's real bytes: a file that
// ends early, or whose offsets lead outside it, is damaged, and the points
// it has already stored are taken back (rollback).
//
// The first four bytes tell the byte order; every field is then read with
// its bytes swapped or not by the one pair get16/get32. The loop over the
// deltas, where the time goes, has an instance for each order, so it does
// not test the order word by word.

#include "readers/cbdreader.h"

#include <cmath>
#include <cstring>

#include "common/messages.h"
#include "common/stores.h"
#include "readers/cbdformat.h"
#include "readers/filewindow.h"
#include "readers/inputfile.h"
#include "shaping/emitstring.h"

// Two windows: directory entries and point data are read forward
// independently, wherever each lies in the file.
static filewindow dirwin;
static filewindow datawin;

// The field at p, its bytes swapped when the file's order is not the
// machine's (the machine is little-endian, as the version test assumes).
static inline uint16_t get16(const uint8_t* p, bool swapped) {
  uint16_t v;
  memcpy(&v, p, 2);
  return swapped ? __builtin_bswap16(v) : v;
}

static inline uint32_t get32(const uint8_t* p, bool swapped) {
  uint32_t v;
  memcpy(&v, p, 4);
  return swapped ? __builtin_bswap32(v) : v;
}

// A short delta is one word with bit 14 set: bit 14 takes a copy of bit 15,
// then the high byte is the longitude difference and the low byte the
// latitude difference, both signed.
static inline void shortdelta(uint16_t w, int32_t& dlon, int32_t& dlat) {
  const uint16_t v = uint16_t((w & ~0x4000u) | ((w & 0x8000u) >> 1));
  dlon = int8_t(v >> 8);
  dlat = int8_t(v & 0xFF);
}

// A long delta is four words, bit 14 of the first clear. Bit 15 of the
// first word is copied into its bit 14; the third word gets bit 14 set only
// when its bit 15 is set.
static inline void longdelta(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4, int32_t& dlon, int32_t& dlat) {
  w1 = uint16_t(w1 | ((w1 & 0x8000u) >> 1));
  if (w3 & 0x8000u) w3 = uint16_t(w3 | 0x4000u);
  dlon = int32_t((uint32_t(w1) << 16) | w2);
  dlat = int32_t((uint32_t(w3) << 16) | w4);
}

static bool damaged(const char* name, int32_t start) { return turndown(name, start, "is damaged"); }

// The deltas of one line record, from file offset pos on, into the working
// polyline after its first point (lon, lat), with addpoint.
// False when the file does not hold them all.
//
// The deltas are read through a pointer into the data window. While 8 bytes
// are left in it, a delta is decoded both ways and the form its first word
// names is taken, with no branch on the form (the bytes past a short delta
// belong to the file, whatever they are). Nearer the window's end it moves
// on, or the file turns out too short, exactly as one read per delta finds.
template <bool swapped>
static bool readdeltas(int64_t pos, int32_t deltas, int32_t lon, int32_t lat) {
  // p is the window's copy of file byte pos, end the end of the window's
  // bytes; end - p < CBDLONGDELTA (at first both are null) sends the loop to
  // the window for more.
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  int32_t n = pnum;
  for (int32_t d = 0; d < deltas; d++) {
    if (end - p < CBDLONGDELTA) {
      p = fwget(datawin, pos, CBDLONGDELTA); // the window moves on when it holds fewer
      if (!p) p = fwget(datawin, pos, CBDSHORTDELTA); // near the file's end
      if (!p) return false;
      end = datawin.buf + datawin.len;
    }
    const uint16_t w = get16(p, swapped);
    int32_t dlon, dlat, step;
    if (end - p >= CBDLONGDELTA) {
      int32_t slon, slat, llon, llat;
      shortdelta(w, slon, slat);
      longdelta(w, get16(p + 2, swapped), get16(p + 4, swapped), get16(p + 6, swapped), llon, llat);
      const bool isshort = (w & 0x4000u) != 0;
      dlon = isshort ? slon : llon;
      dlat = isshort ? slat : llat;
      step = isshort ? CBDSHORTDELTA : CBDLONGDELTA;
    } else if (w & 0x4000u) {
      shortdelta(w, dlon, dlat);
      step = CBDSHORTDELTA;
    } else {
      p = fwget(datawin, pos, CBDLONGDELTA);
      if (!p) return false;
      end = datawin.buf + datawin.len;
      longdelta(w, get16(p + 2, swapped), get16(p + 4, swapped), get16(p + 6, swapped), dlon, dlat);
      step = CBDLONGDELTA;
    }
    p += step;
    pos += step;
    lon = wrapadd(lon, dlon);
    lat = wrapadd(lat, dlat);
    addpoint(n, lon, lat);
  }
  pnum = n;
  return true;
}

// The file after its version word: header, directory and line records,
// their bytes swapped or not.
static bool readrecords(bool swapped, int64_t size, bool newversion, const char* name, int32_t start) {
  const uint8_t* h = fwget(datawin, 0, newversion ? CBDNEWHEADER : CBDOLDHEADER);
  if (!h) return damaged(name, start);
  const int64_t diroffset = get32(h + CBDDIRECTORY, swapped);
  const int32_t records = int32_t(get32(h + CBDRECORDS, swapped));
  double units = CBDARCSECONDS;
  int32_t latbias = 0, lonbias = 0;
  if (newversion) {
    units = std::pow(2.0, int32_t(get32(h + CBDUNITSHIFT, swapped))) * CBDARCSECONDS;
    latbias = int32_t(get32(h + CBDLATBIAS, swapped));
    lonbias = int32_t(get32(h + CBDLONBIAS, swapped));
    if (!std::isfinite(units) || units == 0) return damaged(name, start);
  }
  if (records > 0 && diroffset + int64_t(CBDENTRY) * records > size) return damaged(name, start);

  lonunits = units;
  radperunit = TWOPI / units;
  say("File has lonunits:%f\n", units);

  for (int32_t i = 0; i < records; i++) {
    const uint8_t* e = fwget(dirwin, diroffset + int64_t(CBDENTRY) * i, CBDENTRY);
    if (!e) return damaged(name, start);
    const int64_t pos = get32(e + CBDENTRYDATA, swapped);
    const uint8_t* r = fwget(datawin, pos, CBDRECORDHEAD);
    if (!r) return damaged(name, start);
    const int32_t lon = wrapadd(int32_t(get32(r + CBDFIRSTLON, swapped)), lonbias);
    const int32_t lat = wrapadd(int32_t(get32(r + CBDFIRSTLAT, swapped)), latbias);
    const int16_t deltas = int16_t(get16(r + CBDDELTAS, swapped));
    pnum = 0;
    addpoint(lon, lat);
    const int64_t at = pos + CBDRECORDHEAD;
    const bool whole = swapped ? readdeltas<true>(at, deltas, lon, lat) : readdeltas<false>(at, deltas, lon, lat);
    if (!whole) return damaged(name, start);
    emitstring();
    pnum = 0;
  }
  return true;
}

bool readcbd(int fd, int64_t size, const char* name) {
  const int32_t start = numout;
  fwopen(dirwin, fd, size);
  fwopen(datawin, fd, size);

  const uint8_t* h = fwget(datawin, 0, 4);
  if (!h) return damaged(name, start);
  const uint32_t version = get32(h, false);
  if (version == CBDOLD || version == CBDNEW) return readrecords(false, size, version == CBDNEW, name, start);
  if (version == CBDOLDBE || version == CBDNEWBE) return readrecords(true, size, version == CBDNEWBE, name, start);
  say("ERROR: %s has invalid header\n", name);
  return false;
}

bool loadcbd(const char* name) {
  say("Loading CBD file: %s\n", name);
  return readinput(name, readcbd);
}
