// The CBD reader against an independent parse of the same bytes.
//
// Each input is read three times: at tolerance 0 and maxdist 0, where the
// parse says exactly which points must be stored; again after two other
// files have been read, which must give the same result (nothing carries
// over from one file to the next); and with simplification and inserted
// points, which must keep the outcome, the strings and their end points.

#include <cmath>
#include <cstring>

#include "common/messages.h"
#include "fuzzcheck.h"
#include "fuzzenv.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"

namespace {

const char* const NAME = "fuzz.cbd";

// The format read straight from the bytes, every field checked in place.
struct parser {
  const uint8_t* d;
  int64_t size;
  bool be = false;
  bool has(int64_t off, int64_t n) const { return off >= 0 && n >= 0 && off + n <= size; }
  uint32_t u16(int64_t off) const { return be ? uint32_t(d[off]) << 8 | d[off + 1] : uint32_t(d[off + 1]) << 8 | d[off]; }
  uint32_t u32(int64_t off) const {
    return be ? u16(off) << 16 | u16(off + 2) : u16(off + 2) << 16 | u16(off);
  }
  int32_t i32(int64_t off) const { return int32_t(u32(off)); }
};

readerexpect expect(const uint8_t* data, size_t size, int64_t claimed) {
  readerexpect e;
  auto isdamaged = [&] { return rejected(e, NAME, "is damaged"); };
  parser p{data, int64_t(size)};
  if (!p.has(0, 4)) return isdamaged();
  const uint32_t first = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  bool newversion;
  if (first == 0x20770002 || first == 0x20770033) {
    newversion = first == 0x20770033;
  } else if (first == 0x02007720 || first == 0x33007720) {
    p.be = true;
    newversion = first == 0x33007720;
  } else {
    return rejected(e, NAME, "has invalid header");
  }
  if (!p.has(0, newversion ? 52 : 20)) return isdamaged();
  const int64_t diroff = p.i32(4);
  const int32_t records = p.i32(8);
  double units = 1296000;
  int32_t latbias = 0, lonbias = 0;
  if (newversion) {
    units = std::pow(2.0, p.i32(40)) * 1296000.0;
    latbias = p.i32(44);
    lonbias = p.i32(48);
    if (!std::isfinite(units) || units == 0) return isdamaged();
  }
  // The whole directory must lie in the file, as long as the reader was
  // told it is, before any record is read; every read then needs the bytes.
  if (records > 0 && (diroff < 0 || diroff + int64_t(28) * records > claimed)) return isdamaged();
  e.said = unitsline(units);
  e.units = units;
  emitmodel m(1);
  for (int32_t i = 0; i < records; i++) {
    if (!p.has(diroff + int64_t(28) * i, 28)) return isdamaged();
    int64_t pos = p.i32(diroff + int64_t(28) * i + 20);
    if (!p.has(pos, 16)) return isdamaged();
    int32_t lon = int32_t(p.u32(pos) + uint32_t(lonbias));
    int32_t lat = int32_t(p.u32(pos + 4) + uint32_t(latbias));
    const int32_t deltas = int16_t(p.u16(pos + 12));
    pos += 16;
    m.add({lon, lat});
    for (int32_t k = 0; k < deltas; k++) {
      if (!p.has(pos, 2)) return isdamaged();
      const uint32_t w = p.u16(pos);
      int32_t dlon, dlat;
      if (w & 0x4000) {
        // Bit 14 becomes a copy of bit 15; then two signed bytes.
        const uint32_t v = (w & 0xBFFF) | ((w >> 1) & 0x4000);
        dlon = int8_t(uint8_t(v >> 8));
        dlat = int8_t(uint8_t(v));
        pos += 2;
      } else {
        if (!p.has(pos, 8)) return isdamaged();
        const uint32_t w1 = w | ((w >> 1) & 0x4000);
        uint32_t w3 = p.u16(pos + 4);
        if (w3 & 0x8000) w3 |= 0x4000;
        dlon = int32_t(w1 << 16 | p.u16(pos + 2));
        dlat = int32_t(w3 << 16 | p.u16(pos + 6));
        pos += 8;
      }
      lon = int32_t(uint32_t(lon) + uint32_t(dlon));
      lat = int32_t(uint32_t(lat) + uint32_t(dlat));
      m.add({lon, lat});
      if (m.full) break;
    }
    m.flush();
    if (m.full) return storefull(e);
  }
  e.points = std::move(m.out);
  return e;
}

// Other files read in between: a good CBD file in the other byte order and
// a KAVEL file, so that the reader's windows, byte order and the bit
// reader all hold something else.
void readothers() {
  static const std::vector<uint8_t> cbd = cbdbytes({{{7, 8}, {9, 10}, {-70000, 5}}, {{1 << 28, -(1 << 27)}}},
                                                   {.newversion = true, .bigendian = true, .shift = 3, .latbias = 11});
  static const std::vector<uint8_t> kavel = kavelbytes({{{1, 2}, {3, 4}}, {{100, -100}, {5, 5}, {6, 6}}}, 3600);
  readgoodfiles(cbd, kavel, false);
}

} // namespace

checkresult checkcbd(const uint8_t* data, size_t size) {
  fuzzfolder();
  return checkreader(readcbd, NAME, data, size, expect, readothers);
}
