#include "support/cbdwriter.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

std::vector<uint16_t> cbddelta(int32_t dlon, int32_t dlat, bool forcelong) {
  if (!forcelong && dlon >= -64 && dlon <= 63 && dlat >= -128 && dlat <= 127) {
    // Bit 14 set marks the short form; it reads back as a copy of bit 15.
    return {uint16_t(((uint32_t(dlon) & 0xFF) << 8 | (uint32_t(dlat) & 0xFF)) | 0x4000)};
  }
  // Long form: bit 30 of the longitude must equal bit 31 (it is stored
  // cleared as the form marker); a negative latitude must have bit 30 set.
  EXPECT_TRUE(dlon >= -(1 << 30) && dlon < (1 << 30)) << "longitude step " << dlon;
  EXPECT_TRUE(dlat >= -(1 << 30)) << "latitude step " << dlat;
  const uint32_t a = uint32_t(dlon), b = uint32_t(dlat);
  return {uint16_t((a >> 16) & ~0x4000u), uint16_t(a), uint16_t(b >> 16), uint16_t(b)};
}

cbdrawrecord cbdrecord(const std::vector<pt>& points, const cbdlayout& layout) {
  cbdrawrecord r;
  r.lon0 = int32_t(uint32_t(points.at(0).lon) - uint32_t(layout.lonbias));
  r.lat0 = int32_t(uint32_t(points.at(0).lat) - uint32_t(layout.latbias));
  EXPECT_LE(points.size() - 1, 32767u);
  r.count = int16_t(points.size() - 1);
  for (size_t i = 1; i < points.size(); i++) {
    const int32_t dlon = int32_t(uint32_t(points[i].lon) - uint32_t(points[i - 1].lon));
    const int32_t dlat = int32_t(uint32_t(points[i].lat) - uint32_t(points[i - 1].lat));
    for (uint16_t w : cbddelta(dlon, dlat, layout.alllong)) r.words.push_back(w);
  }
  return r;
}

namespace {
struct emitter {
  std::vector<uint8_t>& out;
  bool be;
  void u16(uint16_t v) {
    if (be) {
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v));
    } else {
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    }
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(be ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  void at32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) out[off + i] = uint8_t(be ? v >> (24 - 8 * i) : v >> (8 * i));
  }
};
} // namespace

std::vector<uint8_t> cbdfile(const std::vector<cbdrawrecord>& records, const cbdlayout& layout) {
  std::vector<uint8_t> out;
  emitter e{out, layout.bigendian};
  e.u32(layout.newversion ? 0x20770033 : 0x20770002);
  e.u32(0); // directory offset, filled in below
  e.u32(uint32_t(records.size()));
  e.u32(0);
  e.u32(0);
  if (layout.newversion) {
    for (int i = 0; i < 5; i++) e.u32(0);
    e.u32(uint32_t(layout.shift));
    e.u32(uint32_t(layout.latbias));
    e.u32(uint32_t(layout.lonbias));
  }
  const size_t header = out.size();
  const size_t dirsize = 28 * records.size();
  size_t diroff = layout.dirlast ? 0 : header;
  size_t data = layout.dirlast ? header : header + dirsize;
  std::vector<size_t> offsets;
  std::vector<uint8_t> body;
  emitter b{body, layout.bigendian};
  for (const cbdrawrecord& r : records) {
    offsets.push_back(data + body.size());
    b.u32(uint32_t(r.lon0));
    b.u32(uint32_t(r.lat0));
    b.u32(uint32_t(offsets.size())); // record id
    b.u16(uint16_t(r.count));
    b.u16(0);
    for (uint16_t w : r.words) b.u16(w);
  }
  if (layout.dirlast) diroff = header + body.size();
  e.at32(4, uint32_t(diroff));
  std::vector<uint8_t> dir;
  emitter d{dir, layout.bigendian};
  for (size_t i = 0; i < records.size(); i++) {
    d.u32(uint32_t(i + 1));
    for (int k = 0; k < 4; k++) d.u32(0); // bounds, ignored by readers
    d.u32(uint32_t(offsets[i]));
    d.u16(uint16_t(0));
    d.u16(uint16_t(1));
  }
  if (layout.dirlast) {
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), dir.begin(), dir.end());
  } else {
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

std::vector<uint8_t> cbdfile(const std::vector<std::vector<pt>>& strings, const cbdlayout& layout) {
  std::vector<cbdrawrecord> records;
  for (const auto& s : strings) records.push_back(cbdrecord(s, layout));
  return cbdfile(records, layout);
}

void writebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

std::vector<uint8_t> readbytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
