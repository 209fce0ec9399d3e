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
// not test the order word by word, and it reads runs of deltas with no
// test of the window's end, the polyline's room or the delta's form.

#include "readers/cbdreader.h"

#include <algorithm>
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
static constexpr void shortdelta(uint16_t w, int32_t& dlon, int32_t& dlat) {
  const uint16_t v = uint16_t((w & ~0x4000u) | ((w & 0x8000u) >> 1));
  dlon = int8_t(v >> 8);
  dlat = int8_t(v & 0xFF);
}

// A long delta is four words, bit 14 of the first clear. Bit 15 of the
// first word is copied into its bit 14; the third word gets bit 14 set only
// when its bit 15 is set (with it clear, the word is taken as it is).
static inline void longdelta(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4, int32_t& dlon, int32_t& dlat) {
  w1 = uint16_t(w1 | ((w1 & 0x8000u) >> 1));
  w3 = uint16_t(w3 | ((w3 & 0x8000u) >> 1));
  dlon = int32_t((uint32_t(w1) << 16) | w2);
  dlat = int32_t((uint32_t(w3) << 16) | w4);
}

// The longitude step of a short delta by the high byte of its word, as
// shortdelta finds it.
struct shortlontable {
  int8_t at[256];
};
constexpr shortlontable makeshortlons() {
  shortlontable t{};
  for (int32_t b = 0; b < 256; b++) {
    int32_t dlon = 0, dlat = 0;
    shortdelta(uint16_t(b << 8), dlon, dlat);
    t.at[b] = int8_t(dlon);
  }
  return t;
}
inline constexpr shortlontable shortlons = makeshortlons();

// The delta at p, with all eight bytes of a long one readable, decoded
// both ways at once and the form its first word names taken by a select,
// not by a branch (the forms mix unpredictably). Returns its length in
// bytes.
//
// The first word's high byte names the form (its bit 6) and, in the short
// form, gives the longitude step by table; its low byte is the latitude
// step. Each half of a long delta is two words, the first one high: the
// four bytes at p (and at p + 4) as one 32-bit number, its halves
// exchanged in a little-endian file, its bytes reversed in a big-endian
// one, with bit 30 (the first word's bit 14, clear in this form) taking a
// copy of bit 31. The next delta's place waits only on the byte that names
// the form.
template <bool swapped>
static inline int64_t anydelta(const uint8_t* p, int32_t& dlon, int32_t& dlat) {
  const uint32_t high = p[swapped ? 0 : 1];
  const int32_t slon = shortlons.at[high], slat = int8_t(p[swapped ? 1 : 0]);
  uint32_t hi, lo;
  memcpy(&hi, p, 4);
  memcpy(&lo, p + 4, 4);
  if (swapped) {
    hi = __builtin_bswap32(hi);
    lo = __builtin_bswap32(lo);
  } else {
    hi = (hi << 16) | (hi >> 16);
    lo = (lo << 16) | (lo >> 16);
  }
  int32_t llon = int32_t(hi | ((hi >> 1) & 0x40000000u));
  int32_t llat = int32_t(lo | ((lo >> 1) & 0x40000000u));
  int64_t len = CBDLONGDELTA;
#if defined(__x86_64__)
  // Three conditional moves on one test, where the compiler would branch.
  const int64_t slen = CBDSHORTDELTA;
  asm("testb $0x40, %b[high]\n\t"
      "cmovnel %[slon], %[lon]\n\t"
      "cmovnel %[slat], %[lat]\n\t"
      "cmovneq %[slen], %[len]"
      : [lon] "+r"(llon), [lat] "+r"(llat), [len] "+r"(len)
      : [high] "q"(high), [slon] "r"(slon), [slat] "r"(slat), [slen] "r"(slen)
      : "cc");
  dlon = llon;
  dlat = llat;
#else
  const uint32_t pick = uint32_t(int32_t(high << 25) >> 31); // all ones for a short delta
  dlon = int32_t(uint32_t(llon) ^ ((uint32_t(llon) ^ uint32_t(slon)) & pick));
  dlat = int32_t(uint32_t(llat) ^ ((uint32_t(llat) ^ uint32_t(slat)) & pick));
  len -= int64_t(pick & uint32_t(CBDLONGDELTA - CBDSHORTDELTA));
#endif
  return len;
}

static bool damaged(const char* name, int32_t start) { return turndown(name, start, "is damaged"); }

// The deltas of one line record, from file offset pos on, into the working
// polyline after its first point (lon, lat), with addpoint.
// False when the file does not hold them all.
//
// Most deltas go in runs read straight from the data window: as many as
// surely fit, since each takes at most CBDLONGDELTA of the window's bytes
// and one place in the polyline, so the run tests neither per delta. Near
// the file's end, or when the polyline is full, one delta is read the
// careful way, exactly as one read per delta finds it.
template <bool swapped>
static bool readdeltas(int64_t pos, int32_t deltas, int32_t lon, int32_t lat) {
  int32_t n = pnum;
  int32_t d = 0;
  while (d < deltas) {
    const uint8_t* p = fwget(datawin, pos, CBDLONGDELTA); // the window moves on when it holds fewer
    if (p && n < MAXPOLY) {
      const int64_t room = (datawin.buf + datawin.len - p) / CBDLONGDELTA;
      const int32_t run = int32_t(std::min<int64_t>(room, std::min(deltas - d, MAXPOLY - n)));
      const uint8_t* const from = p;
      int32_t* const olon = plon + n;
      int32_t* const olat = plat + n;
      for (int32_t j = 0; j < run; j++) {
        int32_t dlon, dlat;
        p += anydelta<swapped>(p, dlon, dlat);
        lon = wrapadd(lon, dlon);
        lat = wrapadd(lat, dlat);
        olon[j] = lon;
        olat[j] = lat;
      }
      n += run;
      d += run;
      pos += p - from;
      continue;
    }
    // Fewer than a long delta's bytes left in the file, or a full polyline.
    const uint8_t* q = p ? p : fwget(datawin, pos, CBDSHORTDELTA);
    if (!q) return false;
    const uint16_t w = get16(q, swapped);
    int32_t dlon, dlat;
    if (w & 0x4000u) {
      shortdelta(w, dlon, dlat);
      pos += CBDSHORTDELTA;
    } else {
      if (!p) return false; // a long delta needs the bytes that are not there
      longdelta(w, get16(p + 2, swapped), get16(p + 4, swapped), get16(p + 6, swapped), dlon, dlat);
      pos += CBDLONGDELTA;
    }
    lon = wrapadd(lon, dlon);
    lat = wrapadd(lat, dlat);
    addpoint(n, lon, lat);
    d++;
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
