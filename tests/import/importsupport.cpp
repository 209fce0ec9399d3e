/*
 * Runs the importer and ogr2ogr as child processes for the tests, and supplies independent answers
 * to check their output against. The decoder settles the byte order from the first word, then
 * walks the directory and follows each entry to its record, summing deltas into absolute points. A
 * shared flag in the byte reader records any read past the end, so callers must check ok before
 * relying on the records.
 */
#include "import/importsupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "support/cbdwriter.h"

runresult runimport(const std::vector<std::string>& args, const std::string& cwd) {
  return runprogram(QUARLEN_IMPORT_EXE, args, cwd);
}

std::string toolpath(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    const std::string p = dir + "/" + name;
    // Empty PATH entries are skipped, so the current directory is not searched through them.
    if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

void ogr2ogr(const std::vector<std::string>& args) {
  static const std::string exe = toolpath("ogr2ogr");
  // A fatal assertion returns only from this function; the calling test goes on unless it checks
  // for the failure.
  ASSERT_FALSE(exe.empty()) << "ogr2ogr not found";
  std::vector<std::string> a{"-q"};
  a.insert(a.end(), args.begin(), args.end());
  const runresult r = runprogram(exe, a);
  ASSERT_EQ(r.status, 0) << "ogr2ogr failed: " << r.out;
}

namespace {
struct bytereader {
  const std::vector<uint8_t>& b;
  bool be = false;
  bool ok = true;
  uint32_t u32(size_t at) {
    // A failed read yields 0 and clears ok for good, which also ends the decoding loops.
    if (at + 4 > b.size()) return ok = false, 0;
    return be ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
              : uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
  }
  uint16_t u16(size_t at) {
    if (at + 2 > b.size()) return ok = false, 0;
    return be ? uint16_t(b[at] << 8 | b[at + 1]) : uint16_t(b[at + 1] << 8 | b[at]);
  }
};
} // namespace

cbdcontent decodecbd(const std::vector<uint8_t>& bytes) {
  cbdcontent c;
  bytereader r{bytes};
  if (bytes.size() < 20) return c;
  const uint32_t v = r.u32(0);
  // These are the two magic numbers as they appear when big-endian bytes are read little-endian.
  if (v == 0x02007720 || v == 0x33007720) r.be = true;
  else if (v != 0x20770002 && v != 0x20770033) return c;
  const uint32_t version = r.u32(0);
  c.newversion = version == 0x20770033;
  c.bigendian = r.be;
  c.diroffset = int32_t(r.u32(4));
  const int32_t count = int32_t(r.u32(8));
  if (c.newversion) {
    c.shift = int32_t(r.u32(40));
    c.latbias = int32_t(r.u32(44));
    c.lonbias = int32_t(r.u32(48));
  }
  for (int32_t i = 0; i < count && r.ok; i++) {
    const size_t e = size_t(c.diroffset) + 28 * size_t(i);
    cbdentry d{int32_t(r.u32(e)), int32_t(r.u32(e + 4)), int32_t(r.u32(e + 8)), int32_t(r.u32(e + 12)),
               int32_t(r.u32(e + 16)), int32_t(r.u32(e + 20)), int16_t(r.u16(e + 24)), int16_t(r.u16(e + 26)),
               0, 0, {}};
    size_t at = size_t(uint32_t(d.offset));
    // Unsigned sums wrap, where signed overflow would be undefined.
    uint32_t lon = r.u32(at) + uint32_t(c.lonbias), lat = r.u32(at + 4) + uint32_t(c.latbias);
    d.id = int32_t(r.u32(at + 8));
    d.count = int16_t(r.u16(at + 12));
    at += 16;
    d.points.push_back({int32_t(lon), int32_t(lat)});
    // The count is of deltas, so a record has one point more; zero leaves just the start.
    for (int32_t k = 0; k < d.count && r.ok; k++) {
      const uint16_t w = r.u16(at);
      int32_t dlon, dlat;
      if (w & 0x4000) {
        // Short: signed bytes, bit 14 a copy of bit 15.
        const uint16_t x = uint16_t((w & 0x8000) ? w : (w & ~0x4000));
        // For example, 0x4105 becomes 0x0105, giving steps 1 and 5; 0xFFFE gives -1 and -2.
        dlon = int8_t(x >> 8);
        dlat = int8_t(x & 0xFF);
        at += 2;
        d.shortdeltas++;
      } else {
        uint32_t w1 = w, w3 = r.u16(at + 4);
        // Bit 14 is clear in a long delta's first word, so it is restored from the sign: 0xBFFF,
        // 0xFFFE becomes 0xFFFFFFFE, or -2.
        if (w1 & 0x8000) w1 |= 0x4000;
        if (w3 & 0x8000) w3 |= 0x4000;
        dlon = int32_t(w1 << 16 | r.u16(at + 2));
        dlat = int32_t(w3 << 16 | r.u16(at + 6));
        at += 8;
        d.longdeltas++;
      }
      lon += uint32_t(dlon);
      lat += uint32_t(dlat);
      d.points.push_back({int32_t(lon), int32_t(lat)});
    }
    c.records.push_back(d);
  }
  c.ok = r.ok;
  return c;
}

cbdcontent decodecbd(const std::string& path) { return decodecbd(readbytes(path)); }

std::vector<line> cbdlines(const cbdcontent& c) {
  std::vector<line> out;
  for (const cbdentry& e : c.records) out.push_back(e.points);
  return out;
}

int32_t unitsofdecimal(const std::string& deg, int32_t shift) {
  // value = digits / 10^decimals degrees; units = value x 3600 x 2^shift.
  __int128 num = 0, den = 1;
  bool neg = false, after = false;
  for (char ch : deg) {
    if (ch == '-') neg = true;
    else if (ch == '.') after = true;
    else {
      num = num * 10 + (ch - '0');
      if (after) den *= 10;
    }
  }
  num *= 3600;
  if (shift >= 0) num <<= shift;
  else den <<= -shift;
  __int128 q = num / den, rem = num % den;
  // 0.00125 at shift 0 leaves 4 and a tie, so 4 stays; 0.00375 leaves 13 and a tie, giving 14. The
  // sign is applied afterwards, so negatives mirror positives.
  if (2 * rem > den || (2 * rem == den && (q & 1))) q++;
  return int32_t(neg ? -q : q);
}

