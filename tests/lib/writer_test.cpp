// The library's writer: the tool's bytes for the same points, what it
// drops, and the errors it gives instead of ending anything.
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "common/stores.h"
#include "lib/libsupport.h"
#include "support/harness.h"
#include "support/runner.h"

namespace {

// The bytes of the tool's writer for the same strings at scale 1, and of
// the tool run on that file at 0 0 units.
bytes toolbytes(const strings& ss, int32_t units) {
  tempdir t;
  writestrings(t.file("a.dat"), ss, units);
  return readbytes(t.file("a.dat"));
}
bytes rerun(const bytes& file, int32_t units) {
  tempdir t;
  writebytes(t.file("a.dat"), file);
  const runresult r = runquarlen({t.file("a.dat"), t.file("b.dat"), "0", "0", std::to_string(units)});
  EXPECT_EQ(r.status, 0) << r.out;
  return readbytes(t.file("b.dat"));
}

TEST(LibWriter, TheTwoPointFile) {
  EXPECT_EQ(writelib({pts({{100, 50}, {103, 50}})}, 16384), twopointfile());
  EXPECT_EQ(writelib({}, 65536), (bytes{0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0}));
}

// Random strings with what the tool drops: repeated points, a string that
// starts where the last one ended, a first point at (0, 0), longitudes a
// turn apart, strings longer than the tool's working polyline.
strings awkward(uint32_t seed, int32_t units) {
  std::mt19937 rng(seed);
  strings ss = {pts({{0, 0}, {0, 0}, {5, 5}}), pts({{7, 7}, {7, 7}, {7 + units, 7}, {8, 8}}), pts({{8, 8}}),
                pts({{8, 8}, {9, 9}})};
  std::vector<pt> longline;
  for (int32_t i = 0; i < MAXPOLY + 100 + int32_t(rng() % 1000); i++)
    longline.push_back({int32_t(rng() % 20000) - 10000, int32_t(i % 3 == 0 ? 0 : i)});
  ss.push_back(longline);
  const strings more = everyclass(seed, units, 20);
  ss.insert(ss.end(), more.begin(), more.end());
  const pt last = ss.back().back();
  ss.push_back(pts({{last.lon, last.lat}, {last.lon, last.lat + 3}}));
  return ss;
}

TEST(LibWriter, BytesAreTheToolsForTheSamePoints) {
  for (const int32_t units : {33554431, 1296000, 65536, 361, 360, 1}) {
    for (uint32_t seed = 0; seed < 4; seed++) {
      const strings ss = awkward(seed, units);
      const bytes lib = writelib(ss, units);
      ASSERT_FALSE(lib.empty());
      EXPECT_TRUE(lib == toolbytes(ss, units)) << units << ", seed " << seed;
      // The tool reading that file back and writing it again gives the
      // same bytes, once the file's first record begins a string (a first
      // point dropped at (0, 0) takes its string's start bit with it, and
      // the tool's reader sets it on the file's first record) and every
      // longitude lies within half a turn (the long line's do from 65536
      // units on; the reader brings longitudes into range only once).
      if (seed == 0 && units >= 65536) {
        const bytes tail = writelib(strings(ss.begin() + 1, ss.end()), units);
        EXPECT_TRUE(tail == rerun(tail, units)) << units;
      }
    }
  }
}

TEST(LibWriter, DroppedPointsAsDocumented) {
  // (0, 0) first goes; a repeated point goes; a string whose only point
  // repeats the last one leaves nothing; a string whose first point repeats
  // the last one continues the string before.
  const strings ss = {pts({{0, 0}, {10, 10}, {10, 10}, {20, 20}}), pts({{20, 20}}), pts({{20, 20}, {30, 30}}),
                      pts({{40, 40}})};
  const libread r = readlib(writelib(ss, 1000));
  EXPECT_EQ(r.got, (strings{pts({{10, 10}, {20, 20}, {30, 30}}), pts({{40, 40}})}));
  EXPECT_EQ(r.count, 4);
}

TEST(LibWriter, SaveWritesTheFileWholeAndKeepsTheStrings) {
  tempdir t;
  quarlen_writer* w = nullptr;
  quarlen_error e = QUARLEN_ERROR_INIT;
  ASSERT_EQ(quarlen_writer_new(16384, &w, &e), QUARLEN_OK);
  const int32_t lon[] = {100, 103}, lat[] = {50, 50};
  ASSERT_EQ(quarlen_writer_add(w, lon, lat, 2, &e), QUARLEN_OK);
  ASSERT_EQ(quarlen_writer_save(w, t.file("x.dat").c_str(), &e), QUARLEN_OK) << e.message;
  EXPECT_EQ(readbytes(t.file("x.dat")), twopointfile());
  // A new file gets the mode any new file gets.
  const mode_t mask = umask(022);
  ASSERT_EQ(quarlen_writer_save(w, t.file("y.dat").c_str(), &e), QUARLEN_OK);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(t.file("y.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // More strings, saved again over the first file.
  const int32_t lon2[] = {1}, lat2[] = {1};
  ASSERT_EQ(quarlen_writer_add(w, lon2, lat2, 1, &e), QUARLEN_OK);
  ASSERT_EQ(quarlen_writer_save(w, t.file("x.dat").c_str(), &e), QUARLEN_OK);
  EXPECT_EQ(readlibfile(t.file("x.dat")).got, (strings{pts({{100, 50}, {103, 50}}), pts({{1, 1}})}));
  // A folder that is not there: an error, and nothing left behind.
  EXPECT_EQ(quarlen_writer_save(w, t.file("none/x.dat").c_str(), &e), QUARLEN_ERR_IO);
  EXPECT_NE(std::string(e.message).find("none/x.dat"), std::string::npos) << e.message;
  EXPECT_EQ(folderlist(t.path).size(), 2u);
  quarlen_writer_free(w);
  quarlen_writer_free(nullptr);
}

TEST(LibWriter, PointsAndCodesTheFormatCannotHoldAreErrors) {
  quarlen_error e = QUARLEN_ERROR_INIT;
  quarlen_writer* w = nullptr;
  for (int32_t units : {0, -5, 1 << 25}) EXPECT_EQ(quarlen_writer_new(units, &w, &e), QUARLEN_ERR_ARGUMENT) << units;
  EXPECT_EQ(w, nullptr);
  ASSERT_EQ(quarlen_writer_new(1000, &w, &e), QUARLEN_OK);
  const int32_t lon[] = {1, 2, 3}, lat[] = {0, 1 << 26, 5};
  EXPECT_EQ(quarlen_writer_add(w, lon, lat, 0, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_EQ(quarlen_writer_add(w, nullptr, lat, 1, &e), QUARLEN_ERR_ARGUMENT);
  // A latitude step of 2^26: the string is refused whole, the writer goes
  // on as before it.
  EXPECT_EQ(quarlen_writer_add(w, lon, lat, 3, &e), QUARLEN_ERR_RANGE);
  EXPECT_NE(std::string(e.message), "");
  // So is a string of that one point alone.
  EXPECT_EQ(quarlen_writer_add(w, lon + 1, lat + 1, 1, &e), QUARLEN_ERR_RANGE);
  const int32_t lon2[] = {4}, lat2[] = {4};
  ASSERT_EQ(quarlen_writer_add(w, lon2, lat2, 1, &e), QUARLEN_OK);
  void* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(quarlen_writer_bytes(w, &data, &size, &e), QUARLEN_OK);
  const bytes file(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  quarlen_free(data);
  EXPECT_EQ(file, writelib({pts({{4, 4}})}, 1000));
  quarlen_writer_free(w);

  // Fibonacci frequencies of 27 symbols need a code of 26 bits.
  strings ss{fibonacciline(27)};
  const std::vector<int32_t> f = fibonacci(27);
  int status = 0;
  EXPECT_TRUE(writelib(ss, 1296000, &status).empty());
  EXPECT_EQ(status, QUARLEN_ERR_RANGE);
  ss[0].resize(ss[0].size() - size_t(f[26]));
  EXPECT_FALSE(writelib(ss, 1296000, &status).empty());
  EXPECT_EQ(status, QUARLEN_OK);
}

// A file holds at most QUARLEN_MAX_POINTS points: the string that would
// pass the limit is refused whole, the writer goes on without it, and a
// save afterwards writes the file of the points before it. Points that are
// dropped as repeats do not count.
TEST(LibWriter, MoreThanTheFormatsPointsAreRefusedAndNothingIsWritten) {
  static_assert(QUARLEN_MAX_POINTS == LLMAX);
  tempdir t;
  quarlen_error e = QUARLEN_ERROR_INIT;
  quarlen_writer* w = nullptr;
  ASSERT_EQ(quarlen_writer_new(1 << 24, &w, &e), QUARLEN_OK);
  const size_t n = QUARLEN_MAX_POINTS - 2;
  std::vector<int32_t> lon(n + 4), lat(n + 4, 7);
  for (size_t i = 0; i < lon.size(); i++) lon[i] = int32_t(i % 1000000) + 1;
  ASSERT_EQ(quarlen_writer_add(w, lon.data(), lat.data(), n, &e), QUARLEN_OK) << e.message;
  // Three more in one string: refused whole, in one string or as single
  // points once the limit is reached.
  EXPECT_EQ(quarlen_writer_add(w, lon.data() + n, lat.data() + n, 3, &e), QUARLEN_ERR_RANGE);
  EXPECT_EQ(e.code, QUARLEN_ERR_RANGE);
  EXPECT_NE(std::string(e.message).find("4194304"), std::string::npos) << e.message;
  // A repeat of the last point is dropped, so it fits.
  EXPECT_EQ(quarlen_writer_add(w, lon.data() + n - 1, lat.data() + n - 1, 1, &e), QUARLEN_OK) << e.message;
  EXPECT_EQ(quarlen_writer_add(w, lon.data() + n, lat.data() + n, 2, &e), QUARLEN_OK) << e.message;
  for (const size_t k : {size_t(1), size_t(2)}) {
    EXPECT_EQ(quarlen_writer_add(w, lon.data() + n + 2, lat.data() + n + 2, k, &e), QUARLEN_ERR_RANGE) << k;
  }
  // The file of exactly the limit is what the tool reads.
  ASSERT_EQ(quarlen_writer_save(w, t.file("full.dat").c_str(), &e), QUARLEN_OK) << e.message;
  const libread r = readlibfile(t.file("full.dat"));
  EXPECT_EQ(r.count, QUARLEN_MAX_POINTS);
  quarlen_writer_free(w);

  // A file that would be too big as a whole is refused before a byte of it
  // is written, whichever way it is written.
  ASSERT_EQ(quarlen_writer_new(1 << 24, &w, &e), QUARLEN_OK);
  EXPECT_EQ(quarlen_writer_add(w, lon.data(), lat.data(), n + 3, &e), QUARLEN_ERR_RANGE);
  EXPECT_EQ(quarlen_writer_save(w, t.file("empty.dat").c_str(), &e), QUARLEN_OK);
  EXPECT_EQ(readlibfile(t.file("empty.dat")).count, 0);
  quarlen_writer_free(w);
}

// What the path names decides where the bytes go, as for the tool: a
// folder is an error with nothing written, a link keeps being a link, a
// FIFO is written straight into.
TEST(LibWriter, SaveToWhatThePathNames) {
  tempdir t;
  quarlen_writer* w = nullptr;
  quarlen_error e = QUARLEN_ERROR_INIT;
  ASSERT_EQ(quarlen_writer_new(16384, &w, &e), QUARLEN_OK);
  const int32_t lon[] = {100, 103}, lat[] = {50, 50};
  ASSERT_EQ(quarlen_writer_add(w, lon, lat, 2, &e), QUARLEN_OK);
  std::filesystem::create_directory(t.file("sub"));
  for (const std::string path : {"sub", "sub/", "none/"}) {
    EXPECT_EQ(quarlen_writer_save(w, t.file(path).c_str(), &e), QUARLEN_ERR_IO) << path;
    EXPECT_NE(std::string(e.message).find(t.file(path)), std::string::npos) << e.message;
    EXPECT_TRUE(folderlist(t.file("sub")).empty()) << path;
    EXPECT_EQ(folderlist(t.path), std::vector<std::string>{"sub"}) << path;
  }
  std::filesystem::create_symlink("sub/to.dat", t.file("link.dat"));
  ASSERT_EQ(quarlen_writer_save(w, t.file("link.dat").c_str(), &e), QUARLEN_OK) << e.message;
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(t.file("link.dat"))));
  EXPECT_EQ(readbytes(t.file("sub/to.dat")), twopointfile());
  EXPECT_EQ(folderlist(t.file("sub")), std::vector<std::string>{"to.dat"});
  ASSERT_EQ(mkfifo(t.file("pipe").c_str(), 0644), 0);
  bytes got;
  std::thread other([&] { got = readbytes(t.file("pipe")); });
  EXPECT_EQ(quarlen_writer_save(w, t.file("pipe").c_str(), &e), QUARLEN_OK) << e.message;
  other.join();
  EXPECT_EQ(got, twopointfile());
  struct stat st;
  ASSERT_EQ(stat(t.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  quarlen_writer_free(w);
}

} // namespace
