/*
 * Checks the KAVEL loader by giving it files that the encoder wrote, files built bit by bit and
 * damaged ones, and comparing what it prints and leaves behind. The loader appends to process-wide
 * stores (ll, numout and the start bits), so the code that calls it directly holds a storescope
 * and, between loads into one scope, goes back with rollback. Other checks go through kavelstrings
 * for the points and kavelrecords for the raw records and the number of bits used. Two tests also
 * run the whole program with nothing simplified and expect the same bytes back.
 */
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <cstdlib>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"
#include "readers/bitreader.h"
#include "readers/decoder.h"
#include "readers/kavelreader.h"
#include "readers/kavelstream.h"
#include "shaping/emitstring.h"
#include "support/harness.h"
#include "support/runner.h"
#include "writer/encoder.h"

namespace {

// Reads a file with the reader as a run would and reports what it said.
std::string readsaid(const std::string& path, bool* ok) {
  // Made before the load, since the text returned below is what was printed within this scope.
  storescope s;
  *ok = loadkavel(path.c_str());
  return s.said();
}

TEST(KavelReader, TheTwoPointExample) {
  tempdir t;
  writebytes(t.file("x.dat"), twopointfile());
  bool ok;
  EXPECT_EQ(readsaid(t.file("x.dat"), &ok), "Loading KAVEL file: " + t.file("x.dat") + "\nFile has lonunits:16384.000000\n");
  EXPECT_TRUE(ok);
  int32_t units;
  EXPECT_EQ(kavelstrings(t.file("x.dat"), &units), strings{pts({{100, 50}, {103, 50}})});
  EXPECT_EQ(units, 16384);
}

// At 360 units to the turn longitudes come back from -180 to 179: 180 is exactly half a turn and
// becomes -180, and 540 loses a turn to become 180, which again is -180.
TEST(KavelReader, LongitudesComeBackWithinHalfATurn) {
  tempdir t;
  writestrings(t.file("x.dat"), {pts({{180, 10}, {179, 11}, {-179, 12}}), pts({{-180, 1}, {540, 2}})}, 360);
  EXPECT_EQ(kavelstrings(t.file("x.dat")), (strings{pts({{-180, 10}, {179, 11}, {-179, 12}}), pts({{-180, 1}, {-180, 2}})}));
  const auto r = kavelrecords(t.file("x.dat"));
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[2].dlon, 2); // 179 to -179 is two units east
}

TEST(KavelReader, WrittenFilesReadBackPointForPointAndRewriteIdentically) {
  // 33554430 lies just under 2^25 = 33554432, a number of units the loader refuses, so the first
  // round works near the top of the range.
  for (const int32_t units : {33554430, 1296000, 65536, 360}) {
    tempdir t;
    const strings ss = everyclass(uint32_t(units), units);
    writestrings(t.file("a.dat"), ss, units);
    int32_t got;
    EXPECT_EQ(kavelstrings(t.file("a.dat"), &got), ss) << units;
    EXPECT_EQ(got, units);
    // The file ends with exactly one byte after the bits the reader used.
    bool ok;
    int64_t bits = 0;
    kavelrecords(t.file("a.dat"), &ok, &bits);
    ASSERT_TRUE(ok);
    // The header takes 8 bytes and is not counted in bits. With 83 bits used the size is 8 + 10 +
    // 1 = 19; with 80 it is 19 too, so a last byte follows even when the codes end on a byte
    // boundary.
    EXPECT_EQ(int64_t(std::filesystem::file_size(t.file("a.dat"))), 8 + bits / 8 + 1);
    const runresult r = runquarlen({t.file("a.dat"), t.file("b.dat"), "0", "0", std::to_string(units)});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readbytes(t.file("b.dat")), readbytes(t.file("a.dat"))) << units;
  }
}

TEST(KavelReader, FilesOfManyBlocksReadBackPointForPoint) {
  // Some 200 KB of records of every class, so that records cross from block
  // to block at every kind of position, with codes well beyond the 11 bits
  // of the lookup table.
  for (const int32_t units : {33554430, 1296000}) {
    tempdir t;
    const strings ss = everyclass(uint32_t(units) + 1, units, 2000);
    writestrings(t.file("a.dat"), ss, units);
    // Guards the premise: below 131072 bytes the file might cross too few blocks to prove
    // anything.
    ASSERT_GT(std::filesystem::file_size(t.file("a.dat")), 8u * 16384u);
    EXPECT_EQ(kavelstrings(t.file("a.dat")), ss) << units;
    bool ok;
    int64_t bits = 0;
    int32_t longest = 0;
    const auto records = kavelrecords(t.file("a.dat"), &ok, &bits, &longest);
    ASSERT_TRUE(ok);
    // With a lookup of 11 bits this asks for a code of at least 16, so decoding must have gone
    // past the table.
    EXPECT_GT(longest, LOOKUPBITS + 4) << "no codes beyond the lookup table";
    size_t points = 0;
    for (const auto& line : ss) points += line.size();
    EXPECT_EQ(records.size(), points);
    EXPECT_EQ(int64_t(std::filesystem::file_size(t.file("a.dat"))), 8 + bits / 8 + 1);
  }
}

TEST(KavelReader, StringsLongerThanThePolylineComeBackWhole) {
  tempdir t;
  std::vector<pt> line;
  // Longitudes stay within -300000 to 299999, inside the half turn of 648000, so they come back as
  // written. Even the jump where the remainder starts again, nearly 600000 units, is shorter than
  // half a turn.
  for (int32_t i = 0; i < 40000; i++) line.push_back({(i * 37) % 600000 - 300000, i % 1000});
  writestrings(t.file("a.dat"), {line, pts({{5, 5}})}, 1296000);
  const strings got = kavelstrings(t.file("a.dat"));
  ASSERT_EQ(got.size(), 4u);
  std::vector<pt> joined = got[0];
  // Each later piece begins with the last point of the piece before it, so that point is checked
  // and then left out of the joined line.
  for (size_t k = 1; k < 3; k++) {
    EXPECT_EQ(got[k].front(), joined.back());
    joined.insert(joined.end(), got[k].begin() + 1, got[k].end());
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(got[3], pts({{5, 5}}));
  // Written again, the repeated piece ends are dropped: the same file.
  const runresult r = runquarlen({t.file("a.dat"), t.file("b.dat"), "0", "0", "1296000"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readbytes(t.file("b.dat")), readbytes(t.file("a.dat")));
}

// Takes its own copy, so the caller's bytes stay whole. An n above the length would pad with zeros
// instead of cutting.
bytes cut(bytes b, size_t n) {
  b.resize(n);
  return b;
}

// What a read leaves in the stores: every record, its start bit, and where
// the hand-overs of a full polyline put a piece's first record.
struct stored {
  std::vector<llrec> records;
  std::vector<bool> starts;
  std::vector<int32_t> pieces;
  bool operator==(const stored& o) const {
    // The sizes are compared first, because the loop below indexes both vectors with one counter.
    if (records.size() != o.records.size() || starts != o.starts || pieces != o.pieces) return false;
    for (size_t i = 0; i < records.size(); i++)
      if (records[i].lon != o.records[i].lon || records[i].lat != o.records[i].lat) return false;
    return true;
  }
};

// The hook receives nothing but the record number, so the places are gathered at namespace scope;
// readinto clears them before a load and copies them out after it.
std::vector<int32_t> piecesseen;
void notepiece(int32_t next) { piecesseen.push_back(next); }

// Loads a file behind `already` filler records and copies the stores out while the scope still
// holds them. numout has to be set before the load, as the loader appends from there, and the
// result includes the filler.
stored readinto(const std::string& path, double maxdist, int32_t already) {
  storescope s;
  for (int32_t i = 0; i < already; i++) ll[i] = {i, -i};
  numout = already;
  // The limit is kept squared. A maxdist of 1e300 overflows to infinity here, a limit that no
  // distance exceeds, yet it is not the zero that means nothing is to be inserted.
  const double m = maxdist * KMTOUNIT;
  maxdist2 = m * m;
  piecesseen.clear();
  onpiece = notepiece;
  EXPECT_TRUE(loadkavel(path.c_str()));
  // Unhooked again so that loads in later tests do not add to piecesseen.
  onpiece = nullptr;
  stored r;
  for (int32_t i = 0; i < numout; i++) {
    r.records.push_back(ll[i]);
    r.starts.push_back(startbit(i));
  }
  r.pieces = piecesseen;
  return r;
}

TEST(KavelReader, EveryWayOfStoringGivesTheSameRecords) {
  // With nothing to simplify or insert the reader stores points itself;
  // with a maxdist too long to insert anything (or a store too full to take
  // the whole file at once) they go through the working polyline. Both must
  // store the same records, start bits and pieces.
  tempdir t;
  std::vector<pt> longline;
  // The first piece takes MAXPOLY points and the next MAXPOLY - 1 new ones, as it repeats the
  // joint. That leaves 6 of the 2 * MAXPOLY + 5 for a third piece, hence two hand-overs.
  for (int32_t i = 0; i < 2 * MAXPOLY + 5; i++) longline.push_back({(i * 13) % 400000 - 200000, i % 777});
  strings ss = everyclass(12, 1296000);
  ss.insert(ss.begin() + 3, longline);
  // Exactly MAXPOLY points fill the polyline without a hand-over, so the count of pieces below
  // stays at 2.
  ss.push_back(std::vector<pt>(longline.begin(), longline.begin() + MAXPOLY));
  ss.push_back(pts({{9, 9}}));
  writestrings(t.file("a.dat"), ss, 1296000);
  const stored direct = readinto(t.file("a.dat"), 0, 0);
  EXPECT_EQ(direct.pieces.size(), 2u);
  EXPECT_TRUE(readinto(t.file("a.dat"), 1e300, 0) == direct);
  // Nearly full: the store has room for the file's records exactly, fewer
  // than the direct way asks to be sure of.
  const int32_t already = LLMAX - int32_t(direct.records.size());
  // Each hand-over stores its joint a second time, so taking the pieces off the records gives the
  // points in the file.
  const int64_t count = int64_t(direct.records.size() - direct.pieces.size());
  // Proves that the slower way is taken. already + count is LLMAX - 2, and count exceeds 3 *
  // MAXPOLY, so the quotient is at least 3 and the sum at least LLMAX + 2.
  ASSERT_GT(already + count + count / (MAXPOLY - 1) + 1, LLMAX);
  stored full = readinto(t.file("a.dat"), 0, already);
  full.records.erase(full.records.begin(), full.records.begin() + already);
  full.starts.erase(full.starts.begin(), full.starts.begin() + already);
  // The hook reports places in the whole store, so the filler in front is taken off before
  // comparing.
  for (int32_t& p : full.pieces) p -= already;
  EXPECT_TRUE(full == direct);
}

TEST(KavelReader, HandBuiltFilesAreReadOrRejected) {
  const bytes good = twopointfile();
  // Overwrites bytes of a copy of the good file: the angle units start at offset 0 and the point
  // count at offset 4, both low byte first, so {0, 0, 0, 2} is 2 * 2^24 = 2^25.
  auto with = [&](size_t off, std::initializer_list<uint8_t> b) {
    bytes f = good;
    std::copy(b.begin(), b.end(), f.begin() + long(off));
    return f;
  };
  // Symbols 1 and 2 (longitude classes 1 and 2) with codes 0 and 1.
  const std::vector<int> twocodes{0, 1, 1};
  const struct {
    const char* what;
    bytes file;
    bool ok;
    // Tells how far the loader got: a short header or bad angle units fail before this line is
    // printed, while a bad count, table or code fails after it.
    bool lonline; // the lonunits line comes before the verdict
  } cases[] = {
      {"the example", good, true, true},
      {"hand-built", kavelfile(360, 3, {3, 1, 0, 0}, twocodes, "01" "110" "01"), true, true},
      {"single code of one bit", kavelfile(360, 2, {2, 1, 0, 0}, {0, 1}, "00" "01"), true, true},
      {"no points at all", kavelfile(360, 0, {0, 0, 0, 0}, {}, ""), true, true},
      {"empty", {}, false, false},
      {"shorter than the header", {0x00, 0x40, 0x00, 0x00, 0x02, 0x00, 0x00}, false, false},
      {"no angle units", with(0, {0, 0, 0, 0}), false, false},
      {"negative angle units", with(0, {0xFF, 0xFF, 0xFF, 0xFF}), false, false},
      {"angle units of 2^25", with(0, {0, 0, 0, 2}), false, false},
      {"negative point count", with(4, {0xFF, 0xFF, 0xFF, 0xFF}), false, true},
      {"more points than bits", with(4, {0x51, 0x01, 0, 0}), false, true},
      {"records past the end", kavelfile(360, 10, {3, 1, 0, 0}, twocodes, "01" "110" "01"), false, true},
      {"table dimension of 28", kavelfile(360, 1, {28, 1, 0, 0}, std::vector<int>(28, 0), "0"), false, true},
      {"code length of 26", kavelfile(360, 1, {3, 1, 0, 0}, {0, 1, 26}, "0"), false, true},
      {"incomplete code", kavelfile(360, 1, {3, 1, 0, 0}, {0, 1, 2}, "00"), false, true},
      {"over-full code", kavelfile(360, 1, {3, 1, 0, 0}, {1, 1, 1}, "0"), false, true},
      {"single code of two bits", kavelfile(360, 1, {2, 1, 0, 0}, {0, 2}, "000"), false, true},
      {"bits that match no code", kavelfile(360, 2, {2, 1, 0, 0}, {0, 1}, "00" "10"), false, true},
      {"points but no code", kavelfile(360, 1, {0, 0, 0, 0}, {}, "0"), false, true},
      {"tables cut short", cut(kavelfile(360, 0, {27, 27, 0, 0}, std::vector<int>(729, 0), ""), 100), false, true},
  };
  for (const auto& c : cases) {
    tempdir t;
    writebytes(t.file("bad.dat"), c.file);
    // Starts as the opposite of what is expected, so a verdict that was never set fails the test.
    bool ok = !c.ok;
    const std::string said = readsaid(t.file("bad.dat"), &ok);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(said.ends_with("ERROR: " + t.file("bad.dat") + " is not a valid KAVEL file\n"), !c.ok) << c.what << ": " << said;
    EXPECT_EQ(said.find("File has lonunits") != std::string::npos, c.lonline) << c.what;
  }
  tempdir t;
  writebytes(t.file("h.dat"), kavelfile(360, 3, {3, 1, 0, 0}, twocodes, "01" "110" "01"));
  // Code 0 with the bit 1 is a step of -1, and code 1 with the bits 10 a step of +3. From 0 the
  // three records therefore give -1, then -1 + 3 = 2, then 2 - 1 = 1.
  EXPECT_EQ(kavelstrings(t.file("h.dat")), strings{pts({{-1, 0}, {2, 0}, {1, 0}})});
}

TEST(KavelReader, TruncatedFilesAreRejectedExactlyWhenBitsAreMissing) {
  tempdir t;
  writestrings(t.file("a.dat"), everyclass(4, 65536), 65536);
  const bytes full = readbytes(t.file("a.dat"));
  int64_t used = 0;
  kavelrecords(t.file("a.dat"), nullptr, &used);
  storescope s;
  for (size_t n = 0; n < full.size(); n++) {
    writebytes(t.file("cut.dat"), bytes(full.begin(), full.begin() + long(n)));
    // 64 is the header in bits. If 83 bits are used, 147 are needed: 18 bytes hold 144 and are
    // refused, 19 hold 152 and load. Losing a final byte that holds no used bits does no harm.
    ASSERT_EQ(loadkavel(t.file("cut.dat").c_str()), int64_t(n) * 8 >= 64 + used) << "cut at " << n;
    // Empties the store after each cut, so that the points of the cuts that load do not pile up.
    rollback(0);
  }
}

TEST(KavelReader, DamagedFilesNeverDisturbOtherPoints) {
  tempdir t;
  writestrings(t.file("a.dat"), everyclass(8, 1296000), 1296000);
  const std::vector<bytes> damaged = damagedfiles(readbytes(t.file("a.dat")), 8, 8);
  int rejected = 0;
  storescope s;
  // One point with its start bit stands for an earlier file, and rollback(1) returns to just that
  // point before each load.
  setstartbit(0);
  ll[0] = {7, 7};
  for (const bytes& f : damaged) {
    writebytes(t.file("d.dat"), f);
    rollback(1);
    const bool ok = loadkavel(t.file("d.dat").c_str());
    rejected += !ok;
    // Damage may still leave a readable file with other points, so a load that succeeds is no
    // failure here. A refused one must have withdrawn its records and start bits itself, since a
    // bit left behind would split a line stored there later.
    if (!ok) {
      ASSERT_EQ(numout, 1);
      for (int32_t i = 1; i < 4096; i++) ASSERT_FALSE(startbit(i));
      ASSERT_TRUE(s.said().ends_with("is not a valid KAVEL file\n"));
    }
    EXPECT_EQ(ll[0].lon, 7);
  }
  // Makes sure that enough of the damage really reached the error paths.
  EXPECT_GT(rejected, 300);
}

TEST(KavelReader, WindowBytesNeverCarryOverFromAnEarlierFile) {
  tempdir t;
  writestrings(t.file("big.dat"), everyclass(9, 1296000), 1296000);
  bytes cut = readbytes(t.file("big.dat"));
  cut.resize(cut.size() / 2);
  writebytes(t.file("cut.dat"), cut);
  // What the reader makes of the cut file is the same whether or not a
  // bigger file went through the window before.
  bool ok;
  const std::string first = readsaid(t.file("cut.dat"), &ok);
  readsaid(t.file("big.dat"), &ok);
  // The cut file is the first half of the big one, so stale window bytes would supply just the
  // bits it lacks and let it load. Both the text and the verdict must therefore match the first
  // read.
  EXPECT_EQ(readsaid(t.file("cut.dat"), &ok), first);
  EXPECT_FALSE(ok);
}

TEST(KavelReader, UnopenableFileEndsTheRun) {
  tempdir t;
  storescope s;
  // Unlike an invalid file, which makes the loader return false, one that cannot be opened ends
  // the run, so the call goes through endstatus to catch the exit status.
  EXPECT_EQ(endstatus([&] { loadkavel(t.file("none.dat").c_str()); }), EXIT_FAILED);
  EXPECT_EQ(s.said(), "Loading KAVEL file: " + t.file("none.dat") + "\nCan't load " + t.file("none.dat") + ": No such file or directory\n");
}

} // namespace
