// The library's reader: strings whole or in pieces, in units or degrees,
// the whole file at once, and every malformed file rejected as the tool
// rejects it, through memory (never read outside the buffer) and files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/stores.h"
#include "lib/libsupport.h"
#include "readers/bitreader.h"
#include "readers/kavelreader.h"
#include "support/harness.h"
#include "support/runner.h"
#include "writer/kavelformat.h"

namespace {

// Reads the bytes with the tool's reader, nothing simplified or inserted:
// whether it accepted them.
bool toolaccepts(const bytes& file) {
  tempdir t;
  writebytes(t.file("x.dat"), file);
  int32_t units = -1;
  kavelstrings(t.file("x.dat"), &units);
  return units > 0;
}

TEST(LibReader, TheTwoPointFile) {
  const libread r = readlib(twopointfile());
  EXPECT_EQ(r.status, QUARLEN_END) << r.message;
  EXPECT_EQ(r.units, 16384);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.got, strings{pts({{100, 50}, {103, 50}})});
  tempdir t;
  writebytes(t.file("x.dat"), twopointfile());
  EXPECT_EQ(readlibfile(t.file("x.dat")).got, r.got);
}

TEST(LibReader, StringsComeInPiecesWhenTheArraysAreShort) {
  // Strings of every length around the room given, a string longer than
  // the tool's working polyline, and strings of one point.
  std::vector<pt> longline;
  for (int32_t i = 0; i < 2 * MAXPOLY + 3; i++) longline.push_back({(i * 7) % 500000 - 250000, i % 999 + 1});
  strings ss = {longline, pts({{9, 9}})};
  const strings more = everyclass(21, 1296000, 60);
  ss.insert(ss.end(), more.begin(), more.end());
  const bytes file = writelib(ss, 1296000);
  for (size_t cap : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(49), size_t(50), size_t(MAXPOLY), size_t(1) << 20}) {
    const libread r = readlib(file, cap);
    EXPECT_EQ(r.status, QUARLEN_END) << r.message;
    EXPECT_TRUE(r.got == ss) << "room for " << cap;
  }
}

TEST(LibReader, ShortStringsOfSmallStepsAcrossBatches) {
  // Strings of 1 to 20 points in a random order, thousands of them, so that
  // they begin and end everywhere in the reader's batches; steps of every
  // class up to 11, around the greatest class whose differences come from a
  // table.
  std::mt19937 rng(5);
  strings ss;
  pt at{0, 0};
  for (int s = 0; s < 4000; s++) {
    std::vector<pt> line;
    const int n = 1 + int(rng() % 20);
    for (int i = 0; i < n; i++) {
      auto step = [&] {
        const int c = int(rng() % 12);
        if (c == 0) return 0;
        const int32_t m = int32_t((1u << (c - 1)) + (rng() & ((1u << (c - 1)) - 1)));
        return rng() % 2 ? -m : m;
      };
      const int32_t dlon = step(), dlat = step();
      pt p{at.lon + dlon, std::clamp(at.lat + dlat, -300000, 300000)};
      if (p == at) p.lat += p.lat < 0 ? 1 : -1;
      line.push_back(p);
      at = p;
    }
    ss.push_back(line);
    // A jump between strings, so that no string's first point repeats the
    // last one's.
    at.lon = (at.lon + 5000) % 600000;
  }
  const bytes file = writelib(ss, 1296000);
  for (size_t cap : {size_t(1), size_t(2), size_t(7), size_t(8), size_t(9), size_t(1) << 16}) {
    const libread r = readlib(file, cap);
    EXPECT_EQ(r.status, QUARLEN_END) << r.message;
    EXPECT_TRUE(r.got == ss) << "room for " << cap;
  }
}

TEST(LibReader, DegreesAreUnitsTimes360OverTheTurn) {
  const strings ss = {pts({{-648000, 324000}, {1, -1}, {647999, 0}}), pts({{360, 7}})};
  const bytes file = writelib(ss, 1296000);
  quarlen_reader* r = nullptr;
  ASSERT_EQ(quarlen_reader_open_memory(file.data(), file.size(), &r, nullptr), QUARLEN_OK);
  double lon[2], lat[2];
  size_t n;
  int more;
  std::vector<std::pair<double, double>> got;
  while (quarlen_reader_next_string_degrees(r, lon, lat, 2, &n, &more, nullptr) == QUARLEN_OK)
    for (size_t i = 0; i < n; i++) got.push_back({lon[i], lat[i]});
  quarlen_reader_close(r);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_pair(-180.0, 90.0));
  EXPECT_EQ(got[1], std::make_pair(1 / 3600.0, -1 / 3600.0));
  EXPECT_EQ(got[2], std::make_pair(647999 * 360.0 / 1296000, 0.0));
  EXPECT_EQ(got[3], std::make_pair(0.1, 7 / 3600.0));
}

TEST(LibReader, ReadAllGivesEveryPointAndWhereStringsBegin) {
  const strings ss = everyclass(5, 65536, 40);
  const bytes file = writelib(ss, 65536);
  quarlen_reader* r = nullptr;
  ASSERT_EQ(quarlen_reader_open_memory(file.data(), file.size(), &r, nullptr), QUARLEN_OK);
  const size_t count = size_t(quarlen_reader_point_count(r));
  std::vector<int32_t> lon(count), lat(count);
  std::vector<uint8_t> start(count);
  // Part of the file first: read_all starts from the beginning all the same.
  size_t n;
  int more;
  ASSERT_EQ(quarlen_reader_next_string(r, lon.data(), lat.data(), 3, &n, &more, nullptr), QUARLEN_OK);
  quarlen_error e = QUARLEN_ERROR_INIT;
  size_t nstrings = 0;
  EXPECT_EQ(quarlen_reader_read_all(r, lon.data(), lat.data(), start.data(), count - 1, &nstrings, &e), QUARLEN_ERR_SPACE);
  EXPECT_EQ(e.code, QUARLEN_ERR_SPACE);
  EXPECT_NE(std::string(e.message), "");
  ASSERT_EQ(quarlen_reader_read_all(r, lon.data(), lat.data(), start.data(), count, &nstrings, &e), QUARLEN_OK) << e.message;
  EXPECT_EQ(nstrings, ss.size());
  strings got;
  for (size_t i = 0; i < count; i++) {
    if (start[i]) got.emplace_back();
    got.back().push_back({lon[i], lat[i]});
  }
  EXPECT_TRUE(got == ss);
  // Then the reader is at the end.
  EXPECT_EQ(quarlen_reader_next_string(r, lon.data(), lat.data(), count, &n, &more, nullptr), QUARLEN_END);
  // The same points with offsets for start flags, after the end as well.
  std::vector<int32_t> olon(count), olat(count);
  std::vector<uint32_t> first(count, 0xDEADBEEF);
  EXPECT_EQ(quarlen_reader_read_offsets(r, olon.data(), olat.data(), first.data(), count - 1, &nstrings, &e),
            QUARLEN_ERR_SPACE);
  EXPECT_EQ(nstrings, 0u);
  EXPECT_EQ(first[0], 0xDEADBEEF);
  ASSERT_EQ(quarlen_reader_read_offsets(r, olon.data(), olat.data(), first.data(), count, &nstrings, &e), QUARLEN_OK)
      << e.message;
  EXPECT_EQ(olon, lon);
  EXPECT_EQ(olat, lat);
  ASSERT_EQ(nstrings, ss.size());
  for (size_t s = 0, i = 0; i < count; i++)
    if (start[i]) EXPECT_EQ(first[s++], i) << "string " << s - 1;
  quarlen_reader_close(r);
}

// A reader of an open descriptor reads the file from its start, wherever
// the descriptor was, and closes it; one that is no regular file, or none,
// is refused, and the descriptor closed all the same.
TEST(LibReader, OpenFdReadsTheFileAndTakesTheDescriptorOver) {
  const strings ss = everyclass(5, 65536, 40);
  const bytes file = writelib(ss, 65536);
  tempdir t;
  writebytes(t.file("x.dat"), file);
  const int fd = open(t.file("x.dat").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  quarlen_reader* r = nullptr;
  quarlen_error e = QUARLEN_ERROR_INIT;
  ASSERT_EQ(quarlen_reader_open_fd(fd, &r, &e), QUARLEN_OK) << e.message;
  const size_t count = size_t(quarlen_reader_point_count(r));
  std::vector<int32_t> lon(count), lat(count);
  std::vector<uint8_t> start(count);
  size_t nstrings = 0;
  ASSERT_EQ(quarlen_reader_read_all(r, lon.data(), lat.data(), start.data(), count, &nstrings, &e), QUARLEN_OK);
  strings got;
  for (size_t i = 0; i < count; i++) {
    if (start[i]) got.emplace_back();
    got.back().push_back({lon[i], lat[i]});
  }
  EXPECT_TRUE(got == ss);
  quarlen_reader_close(r);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the reader left its descriptor open";

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  r = reinterpret_cast<quarlen_reader*>(1);
  EXPECT_EQ(quarlen_reader_open_fd(p[0], &r, &e), QUARLEN_ERR_IO);
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(std::string(e.message).find("not a regular file"), std::string::npos) << e.message;
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
  close(p[1]);
  EXPECT_EQ(quarlen_reader_open_fd(-1, &r, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_EQ(quarlen_reader_open_fd(0, nullptr, &e), QUARLEN_ERR_ARGUMENT);
}

// Strings of one point each, then one long string, then one point: the
// offsets of every string, whatever the points that continue strings
// wrote past them.
TEST(LibReader, ReadOffsetsGivesEachStringsFirstPoint) {
  strings ss;
  for (int32_t i = 1; i <= 5; i++) ss.push_back({{i * 100, i}});
  ss.push_back({});
  for (int32_t i = 0; i < 50; i++) ss.back().push_back({7 + i, -i});
  ss.push_back({{-3000, 40}});
  const bytes file = writelib(ss, 65536);
  quarlen_reader* r = nullptr;
  ASSERT_EQ(quarlen_reader_open_memory(file.data(), file.size(), &r, nullptr), QUARLEN_OK);
  const size_t count = size_t(quarlen_reader_point_count(r));
  std::vector<int32_t> lon(count), lat(count);
  std::vector<uint32_t> first(count);
  size_t nstrings = 0;
  ASSERT_EQ(quarlen_reader_read_offsets(r, lon.data(), lat.data(), first.data(), count, &nstrings, nullptr), QUARLEN_OK);
  ASSERT_EQ(count, 56u);
  ASSERT_EQ(nstrings, 7u);
  EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + 7), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 55}));
  EXPECT_EQ(lon[55], -3000);
  EXPECT_EQ(lat[54], -49);
  quarlen_error e = QUARLEN_ERROR_INIT;
  EXPECT_EQ(quarlen_reader_read_offsets(r, lon.data(), lat.data(), nullptr, count, &nstrings, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_NE(std::string(e.message).find("quarlen_reader_read_offsets"), std::string::npos) << e.message;
  quarlen_reader_close(r);
}

// Anything but a regular file is refused at once, naming the path: a FIFO
// with no writer (which a plain open would wait on for ever), a device, a
// socket, a folder.
TEST(LibReader, APathThatIsNoRegularFileIsRefusedAtOnce) {
  tempdir t;
  ASSERT_EQ(mkfifo(t.file("fifo.dat").c_str(), 0600), 0);
  const std::string sock = t.file("sock.dat");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof a.sun_path);
  memcpy(a.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  for (const std::string& path : {t.file("fifo.dat"), std::string("/dev/null"), sock, t.path}) {
    quarlen_reader* r = reinterpret_cast<quarlen_reader*>(1);
    quarlen_error e = QUARLEN_ERROR_INIT;
    EXPECT_EQ(quarlen_reader_open_file(path.c_str(), &r, &e), QUARLEN_ERR_IO) << path;
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(std::string(e.message).find(path), std::string::npos) << e.message;
  }
  close(s);
}

TEST(LibReader, BadArgumentsAndFilesAreCodesWithAMessage) {
  quarlen_reader* r = reinterpret_cast<quarlen_reader*>(1);
  quarlen_error e = QUARLEN_ERROR_INIT;
  EXPECT_EQ(quarlen_reader_open_file("/nonexistent/x.dat", &r, &e), QUARLEN_ERR_IO);
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(std::string(e.message).find("/nonexistent/x.dat"), std::string::npos) << e.message;
  EXPECT_EQ(quarlen_reader_open_file("/", &r, &e), QUARLEN_ERR_IO);
  EXPECT_EQ(quarlen_reader_open_file(nullptr, &r, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_EQ(quarlen_reader_open_memory(nullptr, 5, &r, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_EQ(quarlen_reader_open_memory(nullptr, 0, &r, &e), QUARLEN_ERR_FORMAT);
  const bytes file = twopointfile();
  ASSERT_EQ(quarlen_reader_open_memory(file.data(), file.size(), &r, &e), QUARLEN_OK);
  EXPECT_EQ(e.code, QUARLEN_OK);
  EXPECT_STREQ(e.message, "");
  int32_t lon[2], lat[2];
  size_t n;
  int more;
  EXPECT_EQ(quarlen_reader_next_string(r, lon, lat, 0, &n, &more, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_EQ(quarlen_reader_next_string(r, nullptr, lat, 2, &n, &more, &e), QUARLEN_ERR_ARGUMENT);
  EXPECT_EQ(quarlen_reader_read_all(r, lon, nullptr, nullptr, 2, nullptr, &e), QUARLEN_ERR_ARGUMENT);
  quarlen_reader_close(r);
  quarlen_reader_close(nullptr);
  EXPECT_EQ(quarlen_reader_units(nullptr), 0);
}

// What the library makes of a file: OK with its strings, or an error code,
// at the open or later; and it agrees with the tool on every verdict.
struct verdict {
  bool accepted;
  strings got;
};
verdict libverdict(const bytes& file) {
  const libread r = readlib(file, 5);
  EXPECT_TRUE(r.status == QUARLEN_END || r.status == QUARLEN_ERR_FORMAT) << r.status << " " << r.message;
  if (r.status != QUARLEN_END) {
    EXPECT_NE(r.message, "");
  }
  return {r.status == QUARLEN_END, r.got};
}

TEST(LibReader, HandBuiltFilesAreReadOrRejectedAsTheToolDoes) {
  const std::vector<int> twocodes{0, 1, 1};
  const struct {
    const char* what;
    bytes file;
    bool ok;
  } cases[] = {
      {"the two-point file", twopointfile(), true},
      {"hand-built", kavelfile(360, 3, {3, 1, 0, 0}, twocodes, "01" "110" "01"), true},
      {"no points at all", kavelfile(360, 0, {0, 0, 0, 0}, {}, ""), true},
      {"empty", {}, false},
      {"shorter than the header", {0x00, 0x40, 0x00, 0x00, 0x02, 0x00, 0x00}, false},
      {"angle units of 2^25", kavelfile(1 << 25, 0, {0, 0, 0, 0}, {}, ""), false},
      {"more points than bits", kavelfile(360, 400, {0, 0, 0, 0}, {}, ""), false},
      {"records past the end", kavelfile(360, 10, {3, 1, 0, 0}, twocodes, "01" "110" "01"), false},
      {"table dimension of 28", kavelfile(360, 1, {28, 1, 0, 0}, std::vector<int>(28, 0), "0"), false},
      {"incomplete code", kavelfile(360, 1, {3, 1, 0, 0}, {0, 1, 2}, "00"), false},
      {"bits that match no code", kavelfile(360, 2, {2, 1, 0, 0}, {0, 1}, "00" "10"), false},
      {"points but no code", kavelfile(360, 1, {0, 0, 0, 0}, {}, "0"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libverdict(c.file).accepted, c.ok) << c.what;
    EXPECT_EQ(toolaccepts(c.file), c.ok) << c.what;
  }
  EXPECT_EQ(libverdict(kavelfile(360, 3, {3, 1, 0, 0}, twocodes, "01" "110" "01")).got, strings{pts({{-1, 0}, {2, 0}, {1, 0}})});
}

TEST(LibReader, TruncatedFilesAreRejectedExactlyWhenBitsAreMissing) {
  // Each cut is a buffer of its own, just as long as the cut: a read past
  // its end is AddressSanitizer's to find.
  const strings ss = everyclass(4, 65536);
  const bytes full = writelib(ss, 65536);
  int64_t used = 0;
  {
    tempdir t;
    writebytes(t.file("a.dat"), full);
    kavelrecords(t.file("a.dat"), nullptr, &used);
  }
  for (size_t n = 0; n <= full.size(); n++) {
    const bytes cut(full.begin(), full.begin() + long(n));
    const verdict v = libverdict(cut);
    ASSERT_EQ(v.accepted, int64_t(n) * 8 >= 64 + used) << "cut at " << n;
    if (v.accepted) {
      ASSERT_TRUE(v.got == ss);
    }
  }
}

TEST(LibReader, AFileCutShortWhileReadIsAnErrorAfterCorrectPoints) {
  // The reader takes the file's size when it opens it; the file then loses
  // its second half. Whatever was handed out is the file's own points.
  const strings ss = everyclass(17, 1296000, 3000);
  const bytes file = writelib(ss, 1296000);
  ASSERT_GT(file.size(), 4u * 16384u);
  tempdir t;
  writebytes(t.file("x.dat"), file);
  quarlen_reader* r = nullptr;
  ASSERT_EQ(quarlen_reader_open_file(t.file("x.dat").c_str(), &r, nullptr), QUARLEN_OK);
  ASSERT_EQ(truncate(t.file("x.dat").c_str(), off_t(file.size() / 2)), 0);
  std::vector<pt> given, all;
  for (const auto& line : ss) all.insert(all.end(), line.begin(), line.end());
  int32_t lon[100], lat[100];
  size_t n;
  int more;
  quarlen_error e = QUARLEN_ERROR_INIT;
  int status;
  while ((status = quarlen_reader_next_string(r, lon, lat, 100, &n, &more, &e)) == QUARLEN_OK)
    for (size_t i = 0; i < n; i++) given.push_back({lon[i], lat[i]});
  quarlen_reader_close(r);
  EXPECT_EQ(status, QUARLEN_ERR_FORMAT);
  EXPECT_NE(std::string(e.message), "");
  ASSERT_LE(given.size(), all.size());
  EXPECT_GT(given.size(), 0u);
  EXPECT_TRUE(std::equal(given.begin(), given.end(), all.begin()));
}

TEST(LibReader, AFileCutShortWhileReadGivesNoPointOfTheMissingBytes) {
  // The bytes a refill does not get read as zeros, which decode as records
  // of the shortest code: here a string of one point, as nearly every
  // record is, with a step unlike the file's own. None of them may be
  // handed out, even where the records are decoded without a test of
  // each one's end: the file is cut in its second block (the first is read
  // when the reader opens it), also just after that block's start, where
  // the records of the zeros follow the refill within one run.
  strings ss;
  for (int32_t k = 0; k < 100000; k++) ss.push_back({pt{5 * k, 7}});
  const bytes file = writelib(ss, 1296000);
  ASSERT_GT(file.size(), 2u * 16384u);
  for (const size_t past : {0, 1, 2, 4, 8, 100, 8000}) {
    const size_t keep = HEADERBYTES + 16384 + past;
    tempdir t;
    writebytes(t.file("x.dat"), file);
    quarlen_reader* r = nullptr;
    ASSERT_EQ(quarlen_reader_open_file(t.file("x.dat").c_str(), &r, nullptr), QUARLEN_OK);
    ASSERT_EQ(truncate(t.file("x.dat").c_str(), off_t(keep)), 0);
    int32_t lon[100], lat[100];
    size_t n, given = 0;
    int more;
    quarlen_error e = QUARLEN_ERROR_INIT;
    quarlen_status status;
    while ((status = quarlen_reader_next_string(r, lon, lat, 100, &n, &more, &e)) == QUARLEN_OK) {
      ASSERT_EQ(n, 1u);
      ASSERT_LT(given, ss.size());
      ASSERT_TRUE((pt{lon[0], lat[0]} == ss[given][0])) << "cut to " << keep << ", string " << given << ": " << lon[0] << " " << lat[0];
      given++;
    }
    quarlen_reader_close(r);
    EXPECT_EQ(status, QUARLEN_ERR_FORMAT) << "cut to " << keep;
    EXPECT_GT(given, 0u) << "cut to " << keep;
  }
}

// The record named damaged in an error message ("point record N "), or 0.
int32_t damagedrecord(const std::string& message) {
  const size_t at = message.find("point record ");
  return at == std::string::npos ? 0 : int32_t(atol(message.c_str() + at + 13));
}

TEST(LibReader, EveryReaderFindsDamageAtTheSameRecord) {
  // A file of thousands of small records, so that most of them are decoded
  // in runs without a test of each one's end, cut short anywhere, most
  // densely near its end, and with a point count raised by a few records:
  // string by string, the whole file at once and the tool's reader all
  // reject it exactly when a record of it runs past the bits there are, and
  // the library names the very record that does, as a reading of one
  // record at a time finds it.
  std::mt19937 rng(11);
  strings ss;
  for (int s = 0; s < 600; s++) {
    std::vector<pt> line;
    pt p{s * 1000, 0};
    for (int i = 0, n = 1 + int(rng() % 15); i < n; i++) {
      line.push_back(p);
      p.lon += int32_t(1 + rng() % 9);
      p.lat += int32_t(rng() % 5) - 2;
    }
    ss.push_back(line);
  }
  const bytes full = writelib(ss, 1296000);
  std::vector<pt> points;
  for (const auto& line : readlib(full).got) points.insert(points.end(), line.begin(), line.end());
  std::vector<bytes> files;
  for (size_t n = HEADERBYTES; n < full.size(); n += n + 64 < full.size() ? 53 : 1)
    files.emplace_back(full.begin(), full.begin() + long(n));
  for (const uint32_t more : {1u, 2u, 3u, 40u, 1000u}) {
    bytes f = full;
    const uint32_t count = loadle32(f.data() + 4) + more;
    memcpy(f.data() + 4, &count, 4);
    files.push_back(f);
  }
  files.push_back(full);
  tempdir t;
  for (const bytes& f : files) {
    const std::string what = std::to_string(f.size()) + " bytes, " + std::to_string(loadle32(f.data() + 4)) + " points";
    writebytes(t.file("f.dat"), f);
    bool whole = false;
    int32_t longest = -1;
    const size_t good = kavelrecords(t.file("f.dat"), &whole, nullptr, &longest).size();
    const bool started = longest >= 0;
    EXPECT_EQ(toolaccepts(f), whole) << what;

    // What string by string gives is the file's own points.
    const libread bystring = readlib(f, 7);
    size_t given = 0;
    for (const auto& line : bystring.got)
      for (const pt& p : line) {
        if (given < points.size()) {
          EXPECT_EQ(p, points[given]) << what << ": point " << given;
        }
        given++;
      }
    quarlen_reader* r = nullptr;
    quarlen_error e = QUARLEN_ERROR_INIT;
    ASSERT_EQ(quarlen_reader_open_memory(f.data(), f.size(), &r, &e) == QUARLEN_OK, started) << what;
    if (!started) {
      EXPECT_EQ(bystring.status, QUARLEN_ERR_FORMAT) << what;
      continue;
    }
    const size_t count = size_t(quarlen_reader_point_count(r));
    std::vector<int32_t> lon(count), lat(count);
    size_t nstrings = 0;
    const quarlen_status all = quarlen_reader_read_all(r, lon.data(), lat.data(), nullptr, count, &nstrings, &e);
    const std::string allmessage = all == QUARLEN_OK ? "" : e.message;
    std::vector<uint32_t> first(count);
    const quarlen_status offs = quarlen_reader_read_offsets(r, lon.data(), lat.data(), first.data(), count, &nstrings, &e);
    EXPECT_EQ(offs, all) << what;
    EXPECT_EQ(offs == QUARLEN_OK ? "" : e.message, allmessage) << what;
    quarlen_reader_close(r);
    if (whole) {
      EXPECT_EQ(bystring.status, QUARLEN_END) << what << ": " << bystring.message;
      EXPECT_EQ(all, QUARLEN_OK) << what << ": " << allmessage;
      EXPECT_EQ(given, good) << what;
    } else {
      EXPECT_EQ(bystring.status, QUARLEN_ERR_FORMAT) << what;
      EXPECT_EQ(all, QUARLEN_ERR_FORMAT) << what;
      EXPECT_EQ(damagedrecord(bystring.message), int32_t(good) + 1) << what << ": " << bystring.message;
      EXPECT_EQ(damagedrecord(allmessage), int32_t(good) + 1) << what << ": " << allmessage;
      EXPECT_LE(given, good) << what;
    }
  }
}

TEST(LibReader, DamagedFilesGetTheToolsVerdict) {
  // Bit flips anywhere and random bytes: where the tool reads a file, the
  // library gives the same points; where it rejects it, an error.
  int rejected = 0;
  for (const bytes& f : damagedfiles(writelib(everyclass(8, 1296000), 1296000), 8, 0)) {
    const verdict v = libverdict(f);
    tempdir t;
    writebytes(t.file("d.dat"), f);
    int32_t units = -1;
    const strings tool = kavelstrings(t.file("d.dat"), &units);
    ASSERT_EQ(v.accepted, units > 0);
    if (v.accepted) {
      ASSERT_TRUE(v.got == tool);
    }
    rejected += !v.accepted;
  }
  EXPECT_GT(rejected, 300);
}

} // namespace
