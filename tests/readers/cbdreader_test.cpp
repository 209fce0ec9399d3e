/*
 * Checks the CBD reader on files made for each case. A test describes strings or raw records,
 * cbdfile turns them into bytes in a chosen layout, and readfile puts these in a temporary file
 * and runs readcbd on it. The points land in program-wide stores (ll, the start bits, numout),
 * from which storedstrings gathers them for comparison. So each read happens inside a storescope,
 * whose said() gives the messages printed meanwhile. The tests of huge and of unopenable files go
 * through loadcbd instead, which takes a path.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"
#include "readers/cbdreader.h"
#include "support/harness.h"
#include "support/runner.h"

namespace {

// Old or new version, each in both byte orders; a layout that sets nothing is old, little-endian
// and has its directory before the data.
const cbdlayout oldle{}, oldbe{.bigendian = true}, newle{.newversion = true}, newbe{.newversion = true, .bigendian = true};

// Reads a CBD file's bytes with the tool's reader (nothing simplified or
// inserted) and returns whether it was read.
bool readfile(const std::vector<uint8_t>& bytes, const std::string& name = "t.cbd") {
  tempdir t;
  writebytes(t.file(name), bytes);
  const int fd = open(t.file(name).c_str(), O_RDONLY);
  // The reader gets the bare name, without the temporary folder, so that messages can be compared
  // with fixed text.
  const bool ok = readcbd(fd, int64_t(bytes.size()), name.c_str());
  close(fd);
  return ok;
}

// Strings of random points with steps of every size, from tiny ones that
// fit the short form to ones that need the long form.
strings randomstrings(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  strings ss;
  for (int s = 0; s < count; s++) {
    std::vector<pt> line{{int32_t(rng() % 1000000) - 500000, int32_t(rng() % 400000) - 200000}};
    const int n = int(rng() % 40);
    for (int i = 0; i < n; i++) {
      // The longitude step is -64 to 64 plus -1, 0 or 1 times a power of two up to 2^19; the
      // latitude step is -128 to 128. A short word holds -64 to 63 and -128 to 127, so steps just
      // outside its range come up too.
      const int32_t scale = 1 << (rng() % 20);
      line.push_back({line.back().lon + int32_t(rng() % 129) - 64 + int32_t(rng() % 3 - 1) * scale,
                      line.back().lat + int32_t(rng() % 257) - 128});
    }
    ss.push_back(line);
  }
  return ss;
}

TEST(CbdReader, DeltaWordsOfBothFormsInAllFourEncodings) {
  // Words after byte-order correction, and the step each gives.
  const struct {
    // A word with bit 14 set is a short delta: its high byte gives dlon (0x40 to 0x7F for 0 to 63,
    // 0xC0 to 0xFF for -64 to -1), its low byte dlat as a signed byte, so 0x4180 is 1, -128. With
    // bit 14 clear, four words make two 32-bit numbers, high word first, and a set bit 31 sets bit
    // 30 as well: 0xBFFF 0xFFFE is read as 0xFFFFFFFE, which is -2.
    std::vector<uint16_t> words;
    int32_t dlon, dlat;
  } deltas[] = {
      {{0x4000}, 0, 0},
      {{0x40FF}, 0, -1},
      {{0x4180}, 1, -128},
      {{0x7F7F}, 63, 127},
      {{0xC000}, -64, 0},
      {{0xFF80}, -1, -128},
      {{0x0000, 0x0100, 0xFFFF, 0xFFFF}, 256, -1},
      {{0xBFFF, 0xFFFE, 0xFFFF, 0xFFFF}, -2, -1},
      {{0x8000, 0x0000, 0x8000, 0x0000}, -(1 << 30), -(1 << 30)},
      {{0x0000, 0x0040, 0x4000, 0x0000}, 64, 1 << 30},
  };
  for (const cbdlayout& layout : {oldle, oldbe, newle, newbe}) {
    cbdrawrecord r{.lon0 = 1000, .lat0 = 2000, .count = 0, .words = {}};
    std::vector<pt> want{{1000, 2000}};
    for (const auto& d : deltas) {
      r.words.insert(r.words.end(), d.words.begin(), d.words.end());
      // The count is of deltas, not of words: a long delta adds four words but only one here.
      r.count++;
      // Added as unsigned numbers, so that a sum beyond int32_t would wrap instead of being
      // undefined.
      want.push_back({int32_t(uint32_t(want.back().lon) + uint32_t(d.dlon)),
                      int32_t(uint32_t(want.back().lat) + uint32_t(d.dlat))});
    }
    storescope s;
    ASSERT_TRUE(readfile(cbdfile(std::vector<cbdrawrecord>{r}, layout)));
    EXPECT_EQ(storedstrings(), strings{want}) << layout.newversion << layout.bigendian;
  }
}

TEST(CbdReader, AllEncodingsAndLayoutsGiveTheSamePoints) {
  const strings want = randomstrings(11, 60);
  // The points wanted carry no bias, so the reader has to undo whatever the layout's biases did to
  // the stored numbers.
  const cbdlayout layouts[] = {
      oldle,
      oldbe,
      {.dirlast = true},
      {.bigendian = true, .dirlast = true, .alllong = true},
      newle,
      newbe,
      {.newversion = true, .latbias = -1000, .lonbias = 2500},
      {.newversion = true, .bigendian = true, .latbias = 250000, .lonbias = -1300000, .dirlast = true},
  };
  for (const cbdlayout& layout : layouts) {
    storescope s;
    ASSERT_TRUE(readfile(cbdfile(want, layout)));
    EXPECT_EQ(storedstrings(), want);
    EXPECT_EQ(lonunits, 1296000);
  }
}

TEST(CbdReader, FilesOfManyWindowsGiveThePointsWritten) {
  // Several hundred KB of short and long deltas: the reader's window moves
  // on at every kind of position, and with the directory first the last
  // deltas end right at the end of the file.
  const strings want = randomstrings(13, 6000);
  for (const cbdlayout& layout : {oldle, newbe, cbdlayout{.dirlast = true}}) {
    const std::vector<uint8_t> f = cbdfile(want, layout);
    // Guards the test itself: a smaller file would not make the window move often enough.
    ASSERT_GT(f.size(), 4u * 65536u);
    storescope s;
    ASSERT_TRUE(readfile(f));
    EXPECT_EQ(storedstrings(), want) << layout.newversion << layout.bigendian << layout.dirlast;
  }
}

TEST(CbdReader, UnitShiftSetsLonunits) {
  const struct {
    // The units are 1296000 times 2 to the shift, so -1 halves them to 648000.
    int32_t shift;
    double units;
    const char* line;
  } cases[] = {
      {0, 1296000, "File has lonunits:1296000.000000\n"},
      {2, 5184000, "File has lonunits:5184000.000000\n"},
      {-1, 648000, "File has lonunits:648000.000000\n"},
      {3, 10368000, "File has lonunits:10368000.000000\n"},
  };
  for (const auto& c : cases) {
    storescope s;
    ASSERT_TRUE(readfile(cbdfile(strings{pts({{1, 2}})}, {.newversion = true, .shift = c.shift})));
    EXPECT_EQ(lonunits, c.units);
    EXPECT_EQ(radperunit, TWOPI / c.units);
    EXPECT_EQ(s.said(), c.line);
  }
}

TEST(CbdReader, RecordCountsAndDeltaCountsOfZeroOrLess) {
  for (const int32_t records : {0, -1, int32_t(0x80000000)}) {
    std::vector<uint8_t> f = cbdfile(std::vector<cbdrawrecord>{}, oldle);
    // The record count is the little-endian word at byte 8 of the header.
    for (int i = 0; i < 4; i++) f[8 + i] = uint8_t(uint32_t(records) >> (8 * i));
    storescope s;
    EXPECT_TRUE(readfile(f));
    EXPECT_EQ(numout, 0);
    EXPECT_EQ(s.said(), "File has lonunits:1296000.000000\n");
  }
  // A delta count of 0 or a negative one leaves the first point alone.
  for (const int16_t count : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
    // The word is a step of (1, 1); a reader that took the count as unsigned would go on to (6, 7)
    // and beyond.
    cbdrawrecord r{.lon0 = 5, .lat0 = 6, .count = count, .words = {0x4101}};
    storescope s;
    EXPECT_TRUE(readfile(cbdfile(std::vector<cbdrawrecord>{r}, oldbe)));
    EXPECT_EQ(storedstrings(), strings{pts({{5, 6}})});
  }
}

TEST(CbdReader, DirectoryEntriesSharingDataGiveTheStringTwice) {
  // The old header is 20 bytes, a directory entry 28, with its data offset at byte 20 of the
  // entry: bytes 40 and 68 of the file for the two entries.
  std::vector<uint8_t> f = cbdfile(strings{pts({{1, 1}, {2, 3}}), pts({{9, 9}})}, oldle);
  // Point the second entry at the first record's data.
  for (int i = 0; i < 4; i++) f[20 + 28 + 20 + i] = f[20 + 20 + i];
  storescope s;
  EXPECT_TRUE(readfile(f));
  EXPECT_EQ(storedstrings(), (strings{pts({{1, 1}, {2, 3}}), pts({{1, 1}, {2, 3}})}));
}

TEST(CbdReader, LongRecordsAreHandedOverInPieces) {
  std::vector<pt> line;
  // 32768 points make 32767 deltas, the most a signed 16-bit count can hold.
  for (int32_t i = 0; i < 32768; i++) line.push_back({i * 7, (i % 100) * 3});
  storescope s;
  ASSERT_TRUE(readfile(cbdfile(strings{line}, newbe)));
  const strings got = storedstrings();
  ASSERT_EQ(got.size(), 3u);
  std::vector<pt> joined = got[0];
  for (size_t k = 1; k < got.size(); k++) {
    // Each piece starts with the last point of the piece before, so the line has no gap; joining
    // them drops that repeat.
    EXPECT_EQ(got[k].front(), joined.back());
    joined.insert(joined.end(), got[k].begin() + 1, got[k].end());
  }
  EXPECT_EQ(joined, line);
}

TEST(CbdReader, OffsetsBeyondTwoGibibytesAreRead) {
  // A sparse file of 3 GiB: the directory lies past 2 GiB, one record past
  // 3 GiB and one near the start. Offsets are unsigned 32-bit numbers, so
  // the file is read like a small one.
  constexpr uint32_t dir = 0x80000040u, far = 0xC0000000u, near = 64;
  for (const bool big : {false, true}) {
    tempdir t;
    const std::string name = t.file("big.cbd");
    const int fd = open(name.c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    // The holes read as zeros, which fills in the directory fields that are not written below.
    ASSERT_EQ(ftruncate(fd, off_t(far) + 64), 0);
    // Writes each word in width bytes at off, in the byte order of this round.
    auto put = [&](uint64_t off, std::vector<uint32_t> words, int width) {
      std::vector<uint8_t> b;
      for (uint32_t w : words)
        for (int i = 0; i < width; i++) b.push_back(uint8_t(big ? w >> (8 * (width - 1 - i)) : w >> (8 * i)));
      ASSERT_EQ(pwrite(fd, b.data(), b.size(), off_t(off)), ssize_t(b.size()));
    };
    put(0, {0x20770002u, dir, 2}, 4);
    put(dir + 20, {far}, 4);
    put(dir + 28 + 20, {near}, 4);
    put(far, {100, 200, 0}, 4);
    // A count of 2, a zero word, then the steps (1, 1) and (0, 0): the second repeats a point, and
    // the reader keeps it.
    put(far + 12, {2, 0, 0x4101, 0x4000}, 2);
    put(near, {7, 8, 0}, 4);
    // 0xC0FF is the step (-64, -1), from (7, 8) to (-57, 7).
    put(near + 12, {1, 0, 0xC0FF}, 2);
    close(fd);
    storescope s;
    EXPECT_TRUE(loadcbd(name.c_str())) << s.said();
    EXPECT_EQ(storedstrings(), (strings{pts({{100, 200}, {101, 201}, {101, 201}}), pts({{7, 8}, {-57, 7}})})) << big;
  }
}

TEST(CbdReader, InvalidHeaderIsSkippedAndNamed) {
  storescope s;
  // One point of an earlier file, which has to survive the refusal.
  ll[0] = {1, 1};
  setstartbit(0);
  numout = 1;
  // Twenty zero bytes are a whole old header, so the fault named is its content and not its
  // length.
  EXPECT_FALSE(readfile({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "zero.cbd"));
  EXPECT_EQ(s.said(), "ERROR: zero.cbd has invalid header\n");
  EXPECT_EQ(numout, 1);
}

TEST(CbdReader, DamagedFilesAreSkippedWithNothingKept) {
  const strings want = randomstrings(5, 8);
  const std::vector<uint8_t> good = cbdfile(want, oldle);
  const std::vector<uint8_t> goodnew = cbdfile(want, newbe);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // Every cut of the file leaves some read short.
  for (size_t n = 0; n < good.size(); n += 1 + n / 16) cases.push_back({"cut at " + std::to_string(n), {good.begin(), good.begin() + long(n)}});
  for (size_t n = 20; n < 52; n += 5) cases.push_back({"new header cut at " + std::to_string(n), {goodnew.begin(), goodnew.begin() + long(n)}});
  // The data ends the file, with a long delta (then a short one) last: cut
  // by every number of bytes that leaves part of it.
  for (const bool shortlast : {false, true}) {
    std::vector<pt> line = pts({{0, 0}, {1, 1}, {100000, 5}});
    if (shortlast) line.push_back({100001, 6});
    const std::vector<uint8_t> f = cbdfile(strings{line}, oldle);
    // A long delta is 8 bytes and a short one 2, so cuts up to 7, or 9 with the short one last,
    // leave at least a byte of the long one.
    for (size_t k = 1; k <= (shortlast ? 9u : 7u); k++)
      cases.push_back({"last deltas cut by " + std::to_string(k) + (shortlast ? ", short last" : ""), {f.begin(), f.end() - long(k)}});
  }
  // A copy of base with four bytes at off replaced; be must match the byte order base was written
  // in.
  auto patched = [&](const std::vector<uint8_t>& base, size_t off, uint32_t v, bool be) {
    std::vector<uint8_t> f = base;
    for (int i = 0; i < 4; i++) f[off + i] = uint8_t(be ? v >> (24 - 8 * i) : v >> (8 * i));
    return f;
  };
  // Leaves 27 bytes for the directory, one less than a single entry needs.
  cases.push_back({"directory beyond the end", patched(good, 4, uint32_t(good.size()) - 27, false)});
  // In 32 bits this offset plus one entry of 28 bytes would wrap round to 12 and seem to lie
  // inside the file.
  cases.push_back({"directory offset near 4 GiB", patched(good, 4, 0xFFFFFFF0u, false)});
  cases.push_back({"record count too large", patched(good, 8, 100000, false)});
  // The fourth entry, and below the eighth and last, so the records before the bad one are sound
  // and their points must go as well.
  cases.push_back({"data beyond the end", patched(good, 20 + 28 * 3 + 20, uint32_t(good.size()), false)});
  cases.push_back({"data offset at 2 GiB", patched(good, 20 + 28 * 7 + 20, 0x80000000u, false)});
  // 2 to the 2000 is beyond a double and 2 to the -2000 below its smallest value, so the units
  // would be infinite or zero.
  cases.push_back({"shift to infinity", patched(goodnew, 40, 2000, true)});
  cases.push_back({"shift to zero", patched(goodnew, 40, uint32_t(-2000), true)});
  for (const auto& [what, bytes] : cases) {
    storescope s;
    // A string of an earlier file stays; the damaged file's points go.
    setstartbit(0);
    ll[0] = {42, 43};
    numout = 1;
    EXPECT_FALSE(readfile(bytes, "bad.cbd")) << what;
    EXPECT_EQ(numout, 1) << what;
    // A start bit left behind would begin a string at the wrong point of the next file, whose
    // points take the same places.
    for (int32_t i = 1; i < 64; i++) EXPECT_FALSE(startbit(i)) << what;
    // Only the end is compared, since the line about lonunits may come before the error.
    EXPECT_TRUE(s.said().ends_with("ERROR: bad.cbd is damaged\n")) << what << ": " << s.said();
    // Even the empty file counts as damaged, not as one with an invalid header.
    EXPECT_EQ(s.said().find("invalid header"), std::string::npos) << what;
  }
}

TEST(CbdReader, UnopenableFileEndsTheRun) {
  tempdir t;
  storescope s;
  // A folder can be opened for reading on POSIX systems, so it fails in another way than the
  // missing file; both must end with the same status.
  for (const std::string& name : {t.file("missing.cbd"), t.path})
    EXPECT_EQ(endstatus([&] { loadcbd(name.c_str()); }), EXIT_FAILED) << name;
  // One storescope spans both runs, so the messages of the two follow each other.
  EXPECT_EQ(s.said(), "Loading CBD file: " + t.file("missing.cbd") + "\nCan't load " + t.file("missing.cbd") +
                          ": No such file or directory\nLoading CBD file: " + t.path + "\nCan't load " + t.path +
                          ": Is a directory\n");
}

} // namespace
