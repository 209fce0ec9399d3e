#include "readers/cbdreader.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"
#include "readers/filewindow.h"
#include "readers/inputfile.h"
#include "shaping/emitstring.h"

// Version words, as the file's first four bytes read little-endian.
constexpr uint32_t CBDOLD = 0x20770002;    // 20-byte header, arc-seconds
constexpr uint32_t CBDNEW = 0x20770033;    // 52-byte header, shifted units, biases
constexpr uint32_t CBDOLDBE = 0x02007720;  // the same, big-endian
constexpr uint32_t CBDNEWBE = 0x33007720;
constexpr int32_t OLDHEADER = 20;
constexpr int32_t NEWHEADER = 52;
constexpr int32_t DIRENTRY = 28;   // bytes per directory entry
constexpr int32_t RECORDHEAD = 16; // lon0, lat0, id, delta count, spare

// Two windows: directory entries and point data are read forward
// independently, wherever each lies in the file.
static filewindow dirwin;
static filewindow datawin;
static bool bigendian;

static inline uint16_t rd16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return bigendian ? __builtin_bswap16(v) : v;
}

static inline int32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return int32_t(bigendian ? __builtin_bswap32(v) : v);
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

static bool damaged(const char* name, int32_t start) {
  rollback(start);
  pnum = 0;
  say("ERROR: %s is damaged\n", name);
  return false;
}

template <bool big>
static inline uint16_t get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return big ? __builtin_bswap16(v) : v;
}

// The deltas of one line record, from file offset pos on, into the working
// polyline after its first point (lon, lat), with addpoint.
// False when the file does not hold them all.
//
// The deltas are read through a pointer into the data window. While 8 bytes
// are left in it, a delta is decoded both ways and the form its first word
// names is taken, with no branch on the form (the bytes past a short delta
// belong to the file, whatever they are). Nearer the window's end it moves
// on, or the file turns out too short, exactly as one read per delta finds.
template <bool big>
static bool readdeltas(int64_t pos, int32_t deltas, int32_t lon, int32_t lat) {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  int32_t n = pnum;
  for (int32_t d = 0; d < deltas; d++) {
    if (end - p < 8) {
      p = fwget(datawin, pos, 8); // the window moves on when it holds fewer
      if (!p) p = fwget(datawin, pos, 2); // within 8 bytes of the file's end
      if (!p) return false;
      end = datawin.buf + datawin.len;
    }
    const uint16_t w = get16<big>(p);
    int32_t dlon, dlat, step;
    if (end - p >= 8) {
      int32_t slon, slat, llon, llat;
      shortdelta(w, slon, slat);
      longdelta(w, get16<big>(p + 2), get16<big>(p + 4), get16<big>(p + 6), llon, llat);
      const bool isshort = (w & 0x4000u) != 0;
      dlon = isshort ? slon : llon;
      dlat = isshort ? slat : llat;
      step = isshort ? 2 : 8;
    } else if (w & 0x4000u) {
      shortdelta(w, dlon, dlat);
      step = 2;
    } else {
      p = fwget(datawin, pos, 8);
      if (!p) return false;
      end = datawin.buf + datawin.len;
      longdelta(w, get16<big>(p + 2), get16<big>(p + 4), get16<big>(p + 6), dlon, dlat);
      step = 8;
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

bool readcbd(int fd, int64_t size, const char* name) {
  const int32_t start = numout;
  fwopen(dirwin, fd, size);
  fwopen(datawin, fd, size);

  const uint8_t* h = fwget(datawin, 0, 4);
  if (!h) return damaged(name, start);
  uint32_t version;
  memcpy(&version, h, 4);
  bool newversion;
  if (version == CBDOLD || version == CBDNEW) {
    bigendian = false;
    newversion = version == CBDNEW;
  } else if (version == CBDOLDBE || version == CBDNEWBE) {
    bigendian = true;
    newversion = version == CBDNEWBE;
  } else {
    say("ERROR: %s has invalid header\n", name);
    return false;
  }
  h = fwget(datawin, 0, newversion ? NEWHEADER : OLDHEADER);
  if (!h) return damaged(name, start);
  const int64_t diroffset = rd32(h + 4);
  const int32_t records = rd32(h + 8);
  double units = 1296000;
  int32_t latbias = 0, lonbias = 0;
  if (newversion) {
    units = std::pow(2.0, rd32(h + 40)) * 1296000.0;
    latbias = rd32(h + 44); // latitude before longitude, here only
    lonbias = rd32(h + 48);
    if (!std::isfinite(units) || units == 0) return damaged(name, start);
  }
  if (records > 0 && (diroffset < 0 || diroffset + int64_t(DIRENTRY) * records > size))
    return damaged(name, start);

  lonunits = units;
  radperunit = TWOPI / units;
  say("File has lonunits:%f\n", units);

  for (int32_t i = 0; i < records; i++) {
    const uint8_t* e = fwget(dirwin, diroffset + int64_t(DIRENTRY) * i, DIRENTRY);
    if (!e) return damaged(name, start);
    int64_t pos = rd32(e + 20);
    const uint8_t* r = fwget(datawin, pos, RECORDHEAD);
    if (!r) return damaged(name, start);
    int32_t lon = wrapadd(rd32(r), lonbias);
    int32_t lat = wrapadd(rd32(r + 4), latbias);
    const int16_t deltas = int16_t(rd16(r + 12));
    pos += RECORDHEAD;
    pnum = 0;
    addpoint(lon, lat);
    if (!(bigendian ? readdeltas<true>(pos, deltas, lon, lat) : readdeltas<false>(pos, deltas, lon, lat)))
      return damaged(name, start);
    emitstring();
    pnum = 0;
  }
  return true;
}

bool loadcbd(const char* name) {
  say("Loading CBD file: %s\n", name);
  inputfile f;
  openinput(f, name);
  return readcbd(f.fd, f.size, name);
}
