/*
 * Drives the library's C reader and writer for the tests and checks their contract on the way.
 * Both read functions open a reader and hand it, with the open's status, to readfrom, which joins
 * the pieces into strings until a call returns something other than QUARLEN_OK, then closes the
 * reader. Writing goes the other way, from strings through a writer to a copy of its bytes.
 */
#include "lib/libsupport.h"

#include <algorithm>

#include <gtest/gtest.h>

static libread readfrom(quarlen_reader* r, int status, const quarlen_error& e, size_t cap) {
  libread out;
  if (status != QUARLEN_OK) {
    out.status = status;
    out.message = e.message;
    // The callers start with a pointer that is not null, so this shows that the failed open
    // cleared it.
    EXPECT_EQ(r, nullptr);
    return out;
  }
  out.units = quarlen_reader_units(r);
  out.count = quarlen_reader_point_count(r);
  // Room for cap points, and marks past it that no call may touch: a call
  // may write past the points it gives, but never past cap.
  constexpr size_t MARKS = 16;
  constexpr int32_t MARK = 0x5A5A5A5A;
  std::vector<int32_t> lon(cap + MARKS, MARK), lat(cap + MARKS, MARK);
  auto marked = [&](const std::vector<int32_t>& v) {
    return std::all_of(v.begin() + long(cap), v.end(), [](int32_t x) { return x == MARK; });
  };
  bool instring = false;
  for (;;) {
    // Neither 99 nor 7 is a valid result at the end of the file or for the flag, so a call that
    // leaves n or more unset is likely to show below.
    size_t n = 99;
    int more = 7;
    quarlen_error err = QUARLEN_ERROR_INIT;
    const int s = quarlen_reader_next_string(r, lon.data(), lat.data(), cap, &n, &more, &err);
    if (s != QUARLEN_OK) {
      out.status = s;
      out.message = err.message;
      EXPECT_EQ(n, 0u);
      // The end of the file is no error: the call returns QUARLEN_END while the details keep
      // QUARLEN_OK.
      EXPECT_EQ(err.code, s == QUARLEN_END ? QUARLEN_OK : s);
      break;
    }
    EXPECT_TRUE(marked(lon) && marked(lat)) << "a call wrote past its room of " << cap;
    EXPECT_EQ(err.code, QUARLEN_OK);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, cap);
    EXPECT_TRUE(more == 0 || more == 1);
    if (more) {
      // With cap 5, a string of 12 points comes as 5, 5 and 2, with more as 1, 1 and 0.
      EXPECT_EQ(n, cap) << "a piece short of the room, yet more to come";
    }
    if (!instring) out.got.emplace_back();
    for (size_t i = 0; i < n; i++) out.got.back().push_back({lon[i], lat[i]});
    // Carries more into the next round, where a set flag makes the piece extend the last string
    // instead of beginning one.
    instring = more;
  }
  EXPECT_FALSE(instring && out.status == QUARLEN_END) << "the file ended inside a string";
  quarlen_reader_close(r);
  return out;
}

libread readlib(const bytes& file, size_t cap) {
  quarlen_reader* r = reinterpret_cast<quarlen_reader*>(1);
  quarlen_error e = QUARLEN_ERROR_INIT;
  const int status = quarlen_reader_open_memory(file.data(), file.size(), &r, &e);
  return readfrom(r, status, e, cap);
}

libread readlibfile(const std::string& path, size_t cap) {
  quarlen_reader* r = reinterpret_cast<quarlen_reader*>(1);
  quarlen_error e = QUARLEN_ERROR_INIT;
  const int status = quarlen_reader_open_file(path.c_str(), &r, &e);
  return readfrom(r, status, e, cap);
}

bytes writelib(const strings& ss, int32_t units, int* status) {
  quarlen_writer* w = nullptr;
  quarlen_error e = QUARLEN_ERROR_INIT;
  int s = quarlen_writer_new(units, &w, &e);
  if (s == QUARLEN_OK) {
    for (const auto& line : ss) {
      std::vector<int32_t> lon, lat;
      for (const pt& p : line) {
        lon.push_back(p.lon);
        lat.push_back(p.lat);
      }
      s = quarlen_writer_add(w, lon.data(), lat.data(), line.size(), &e);
      // The first failure stays in s, which also skips fetching the bytes, so out remains empty.
      if (s != QUARLEN_OK) break;
    }
  }
  bytes out;
  if (s == QUARLEN_OK) {
    void* data = nullptr;
    size_t size = 0;
    s = quarlen_writer_bytes(w, &data, &size, &e);
    if (s == QUARLEN_OK) out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    quarlen_free(data);
  }
  quarlen_writer_free(w);
  // A caller that passes status judges the failure itself; without it, a failure fails the test.
  if (status) *status = s;
  else EXPECT_EQ(s, QUARLEN_OK) << e.message;
  return out;
}

// The points (100, 50) and (103, 50) as one string give the line "2 100,50 103,50".
std::string textform(const strings& ss) {
  std::string t;
  for (const auto& line : ss) {
    t += std::to_string(line.size());
    for (const pt& p : line) {
      t += ' ';
      t += std::to_string(p.lon);
      t += ',';
      t += std::to_string(p.lat);
    }
    t += "\n";
  }
  return t;
}
