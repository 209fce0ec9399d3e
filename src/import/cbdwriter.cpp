// The directory's ignored fields are filled as the real data files fill
// them: the record number (from 1), the bounding box of the decoded points
// (max lat, min lat, max lon, min lon), the record's byte count clipped to
// 32767 and a rank; each record's id is its number and its int16 is 0.
#include "import/cbdwriter.h"

#include <algorithm>

#include "readers/cbdformat.h"

namespace {
struct putter {
  std::vector<uint8_t>& out;
  bool be;
  void u16(uint32_t v) {
    if (be) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
    else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void u32(uint32_t v) {
    if (be) u16(v >> 16), u16(v);
    else u16(v), u16(v >> 16);
  }
};
} // namespace

bool cbddelta(int32_t dlon, int32_t dlat, bool forcelong, std::vector<uint16_t>& words) {
  if (!forcelong && dlon >= -64 && dlon <= 63 && dlat >= -128 && dlat <= 127) {
    // Bit 14 set marks the short form; it reads back as a copy of bit 15.
    words.push_back(uint16_t(((uint32_t(dlon) & 0xFF) << 8 | (uint32_t(dlat) & 0xFF)) | 0x4000));
    return true;
  }
  // Long form: bit 30 of the longitude must equal bit 31 (it is stored
  // cleared as the form marker); a negative latitude must have bit 30 set.
  if (!cbdstepfits(dlon, dlat)) return false;
  const uint32_t a = uint32_t(dlon), b = uint32_t(dlat);
  words.insert(words.end(), {uint16_t((a >> 16) & ~0x4000u), uint16_t(a), uint16_t(b >> 16), uint16_t(b)});
  return true;
}

void cbdbegin(cbdwriter& w, const cbdlayout& layout) {
  w.layout = layout;
  w.data.clear();
  w.dir.clear();
}

// One record at the end of the point data, and its directory entry.
static void putrecord(cbdwriter& w, int32_t lon0, int32_t lat0, int16_t count, const std::vector<uint16_t>& words,
                      cbddirentry e) {
  putter p{w.data, w.layout.bigendian};
  const size_t at = w.data.size();
  e.offset = uint32_t(at);
  p.u32(uint32_t(lon0));
  p.u32(uint32_t(lat0));
  p.u32(uint32_t(w.dir.size() + 1)); // record id
  p.u16(uint16_t(count));
  p.u16(0);
  for (uint16_t v : words) p.u16(v);
  e.bytes = int16_t(std::min<size_t>(w.data.size() - at, 32767));
  w.dir.push_back(e);
}

bool cbdlinefits(const llrec* points, size_t n, bool backwards) {
  for (size_t i = 1; i < n; i++) {
    if (!cbdstepfits(wrapsub(points[i].lon, points[i - 1].lon), wrapsub(points[i].lat, points[i - 1].lat)))
      return false;
    if (backwards &&
        !cbdstepfits(wrapsub(points[i - 1].lon, points[i].lon), wrapsub(points[i - 1].lat, points[i].lat)))
      return false;
  }
  return true;
}

bool cbdaddline(cbdwriter& w, const llrec* points, size_t n, int16_t level) {
  std::vector<uint16_t> words;
  // Check every step first, so that a line is added whole or not at all.
  if (!cbdlinefits(points, n, false)) return false;
  size_t first = 0;
  do {
    const size_t last = std::min(n - 1, first + CBDMAXDELTAS);
    cbddirentry e{points[first].lat, points[first].lat, points[first].lon, points[first].lon, 0, 0, level};
    words.clear();
    for (size_t i = first + 1; i <= last; i++) {
      cbddelta(wrapsub(points[i].lon, points[i - 1].lon), wrapsub(points[i].lat, points[i - 1].lat),
               w.layout.alllong, words);
      e.maxlat = std::max(e.maxlat, points[i].lat);
      e.minlat = std::min(e.minlat, points[i].lat);
      e.maxlon = std::max(e.maxlon, points[i].lon);
      e.minlon = std::min(e.minlon, points[i].lon);
    }
    putrecord(w, wrapsub(points[first].lon, w.layout.lonbias), wrapsub(points[first].lat, w.layout.latbias),
              int16_t(last - first), words, e);
    first = last;
  } while (first < n - 1);
  return true;
}

void cbdaddraw(cbdwriter& w, const cbdrawrecord& r, int16_t level) {
  const int32_t lon = int32_t(uint32_t(r.lon0) + uint32_t(w.layout.lonbias));
  const int32_t lat = int32_t(uint32_t(r.lat0) + uint32_t(w.layout.latbias));
  putrecord(w, r.lon0, r.lat0, r.count, r.words, {lat, lat, lon, lon, 0, 0, level});
}

std::vector<uint8_t> cbdfilebytes(const cbdwriter& w) {
  const cbdlayout& l = w.layout;
  const uint32_t headsize = l.newversion ? CBDNEWHEADER : CBDOLDHEADER;
  const uint32_t dirsize = uint32_t(CBDENTRY * w.dir.size());
  const uint32_t database = l.dirlast ? headsize : headsize + dirsize;
  std::vector<uint8_t> out, dir;
  out.reserve(headsize + dirsize + w.data.size());
  putter h{out, l.bigendian}, d{dir, l.bigendian};
  h.u32(l.newversion ? CBDNEW : CBDOLD);
  h.u32(l.dirlast ? headsize + uint32_t(w.data.size()) : headsize);
  h.u32(uint32_t(w.dir.size()));
  h.u32(0);
  h.u32(0);
  if (l.newversion) {
    for (int k = 0; k < 5; k++) h.u32(0);
    h.u32(uint32_t(l.shift));
    h.u32(uint32_t(l.latbias));
    h.u32(uint32_t(l.lonbias));
  }
  dir.reserve(dirsize);
  for (size_t i = 0; i < w.dir.size(); i++) {
    const cbddirentry& e = w.dir[i];
    d.u32(uint32_t(i + 1));
    d.u32(uint32_t(e.maxlat));
    d.u32(uint32_t(e.minlat));
    d.u32(uint32_t(e.maxlon));
    d.u32(uint32_t(e.minlon));
    d.u32(database + e.offset);
    d.u16(uint16_t(e.bytes));
    d.u16(uint16_t(e.level));
  }
  if (!l.dirlast) out.insert(out.end(), dir.begin(), dir.end());
  out.insert(out.end(), w.data.begin(), w.data.end());
  if (l.dirlast) out.insert(out.end(), dir.begin(), dir.end());
  return out;
}
