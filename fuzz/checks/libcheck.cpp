// The library's reader on arbitrary bytes in memory, in a buffer of exactly
// their size (so that AddressSanitizer sees any read past it):
//
// - strings one call at a time, with room for only a few points (from the
//   input's last byte) and with room for many: the same points either way;
// - never more points than the header promises, and all of them when the
//   file is read to its end;
// - read (to QUARLEN_END) exactly when the bit-by-bit model of the format
//   reads the file, with the model's points, and likewise the tool's own
//   reader; anything else is QUARLEN_ERR_FORMAT with a message;
// - the whole file at once, and in degrees, agreeing with the strings.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/messages.h"
#include "fuzzcheck.h"
#include "fuzzenv.h"
#include "quarlen/quarlen.h"
#include "readers/kavelreader.h"

namespace {

struct libstrings {
  int status = QUARLEN_OK;
  std::string message;
  int64_t count = 0;
  std::vector<std::vector<llrec>> strings;
  std::vector<std::vector<std::pair<double, double>>> degrees;
  std::string problem;
};

libstrings readall(const uint8_t* data, size_t size, size_t cap) {
  libstrings out;
  quarlen_reader* r = nullptr;
  quarlen_error e = QUARLEN_ERROR_INIT;
  out.status = quarlen_reader_open_memory(data, size, &r, &e);
  if (out.status != QUARLEN_OK) {
    out.message = e.message;
    if (r) out.problem = "a failed open gave a reader";
    return out;
  }
  out.count = quarlen_reader_point_count(r);
  std::vector<int32_t> lon(cap), lat(cap);
  std::vector<double> dlon(cap), dlat(cap);
  bool instring = false;
  int64_t total = 0;
  for (;;) {
    size_t n = 0;
    int more = 0;
    out.status = quarlen_reader_next_string(r, lon.data(), lat.data(), cap, &n, &more, &e);
    if (out.status != QUARLEN_OK) {
      out.message = e.message;
      break;
    }
    if (n == 0 || n > cap || (more && n != cap)) out.problem = "a piece of " + std::to_string(n) + " points";
    if (!instring) out.strings.emplace_back();
    for (size_t i = 0; i < n; i++) out.strings.back().push_back({lon[i], lat[i]});
    total += int64_t(n);
    if (total > out.count) out.problem = "more points than the header promises";
    if (!out.problem.empty()) break;
    instring = more;
  }
  if (out.status == QUARLEN_END && total != out.count) out.problem = "fewer points than the header promises";
  if (out.status == QUARLEN_END && instring) out.problem = "the file ended inside a string";

  // The whole file at once, then the same strings in degrees.
  if (out.problem.empty() && out.status == QUARLEN_END) {
    const size_t all = size_t(out.count);
    std::vector<int32_t> alon(all + 1), alat(all + 1);
    std::vector<uint8_t> start(all + 1);
    size_t nstrings = 0;
    if (quarlen_reader_read_all(r, alon.data(), alat.data(), start.data(), all, &nstrings, &e) != QUARLEN_OK)
      out.problem = std::string("read_all failed: ") + e.message;
    size_t k = 0, s = 0;
    for (const auto& line : out.strings)
      for (size_t i = 0; i < line.size() && out.problem.empty(); i++, k++)
        if (alon[k] != line[i].lon || alat[k] != line[i].lat || start[k] != (i == 0)) out.problem = "read_all differs";
    s = out.strings.size();
    if (out.problem.empty() && nstrings != s) out.problem = "read_all counts another number of strings";
    quarlen_reader_close(r);
    r = nullptr;
    if (out.problem.empty() && quarlen_reader_open_memory(data, size, &r, &e) == QUARLEN_OK) {
      size_t n = 0;
      int more = 0;
      bool ins = false;
      while (quarlen_reader_next_string_degrees(r, dlon.data(), dlat.data(), cap, &n, &more, &e) == QUARLEN_OK) {
        if (!ins) out.degrees.emplace_back();
        for (size_t i = 0; i < n; i++) out.degrees.back().push_back({dlon[i], dlat[i]});
        ins = more;
      }
    }
  }
  quarlen_reader_close(r);
  return out;
}

} // namespace

checkresult checklib(const uint8_t* data, size_t size) {
  checkresult result;
  fuzzfolder();
  // The bytes in a buffer of their own size.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) memcpy(exact.get(), data, size);
  const size_t few = size ? 1 + data[size - 1] % 7 : 1;
  const libstrings small = readall(exact.get(), size, few), large = readall(exact.get(), size, 1 << 16);
  auto fail = [&](const std::string& what) {
    result.problem = what;
    return result;
  };
  if (!small.problem.empty()) return fail("room for " + std::to_string(few) + ": " + small.problem);
  if (!large.problem.empty()) return fail(large.problem);
  // The same strings; of a damaged file, the points given before the error
  // depend on the room, but are all the file's points in order.
  auto flat = [](const libstrings& l) {
    std::vector<llrec> v;
    for (const auto& line : l.strings) v.insert(v.end(), line.begin(), line.end());
    return v;
  };
  const std::vector<llrec> fs = flat(small), fl = flat(large);
  const size_t common = std::min(fs.size(), fl.size());
  if (small.status != large.status || (small.status == QUARLEN_END && small.strings != large.strings) ||
      !std::equal(fs.begin(), fs.begin() + long(common), fl.begin()))
    return fail("room for " + std::to_string(few) + " points and for many give different strings");
  const bool read = large.status == QUARLEN_END;
  if (!read && (large.status != QUARLEN_ERR_FORMAT || large.message.empty()))
    return fail("a file not read gives status " + std::to_string(large.status) + " \"" + large.message + "\"");

  // The model and the tool's reader store a string longer than the working
  // polyline in pieces; the library's strings go through the same model of
  // emitstring to be compared with them.
  const readerexpect model = kavelmodel(data, size, int64_t(size));
  if (model.what == outcome::full) return result;
  emitmodel m(1);
  for (const auto& line : large.strings) {
    for (const llrec& p : line) m.add(p);
    m.flush();
  }
  if (read != (model.what == outcome::read)) return fail(read ? "the model rejects a file the library reads" : "the library rejects a file the model reads");
  if (read && m.out != model.points) return fail("the library's points differ from the model's");

  resetprefix();
  bool toolread;
  {
    msgcapture quiet;
    try {
      toolread = readkavel(memfile(data, size), int64_t(size), "lib.dat");
    } catch (const runend&) {
      return fail("the tool's reader ended the run");
    }
  }
  if (toolread != read) return fail("the tool's reader and the library disagree on the file");
  if (read && storedfrom(1) != m.out) return fail("the tool's reader stores other points");
  rollback(1);

  // Degrees are the units times 360 over the turn, rounded once.
  if (read) {
    const double turn = model.units;
    if (large.degrees.size() != large.strings.size()) return fail("degrees give another number of strings");
    if (small.degrees != large.degrees) return fail("degrees in a small room and in a large one differ");
    for (size_t s = 0; s < large.strings.size(); s++) {
      if (large.degrees[s].size() != large.strings[s].size()) return fail("degrees give another string length");
      for (size_t i = 0; i < large.strings[s].size(); i++)
        if (large.degrees[s][i].first != double(large.strings[s][i].lon) * 360 / turn ||
            large.degrees[s][i].second != double(large.strings[s][i].lat) * 360 / turn)
          return fail("a point in degrees is not its units times 360 over the turn");
    }
  }
  result.accepted = read;
  return result;
}
