#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/stores.h"
#include "fixtures/storestrings.h"
#include "support/harness.h"
#include "support/runner.h"
#include "writer/encoder.h"

namespace {

// Writes ll with the tool's encoder; *status gets 0, or the status the run
// ended with (a test failure when no status is asked for).
kavelcounts write(const std::string& path, int32_t units, int* status = nullptr) {
  kavelcounts n{-1, -1};
  const int ended = endstatus([&] { n = writekavel(path.c_str(), units); });
  if (status) {
    *status = ended == NOTENDED ? 0 : ended;
  } else {
    EXPECT_EQ(ended, NOTENDED) << "the run ended";
  }
  return n;
}

// One string whose symbols have Fibonacci frequencies (1, 1, 2, 3, 5, ...),
// which makes a code as long as there are symbols less one.
void fibonaccistring(int symbols) { storestrings(strings{fibonacciline(symbols)}, "in.cbd"); }

TEST(WriteKavel, TwoPointExampleByteForByte) {
  tempdir t;
  storescope s;
  storestrings(strings{pts({{100, 50}, {103, 50}})}, "in.cbd");
  const kavelcounts n = write(t.file("x.dat"), 16384);
  EXPECT_EQ(n.numpoints, 2);
  EXPECT_EQ(n.numstrings, 1);
  EXPECT_EQ(readbytes(t.file("x.dat")), twopointfile());
  std::string table = "\rHuffman bit lengths:\n 0  0  1 \n\n";
  for (int r = 0; r < 6; r++) table += " 0  0  0  0  0  0  0  0 \n";
  table += " 0  0  0  0  0  0  0  1 \n";
  EXPECT_EQ(s.said(), table);
}

TEST(WriteKavel, NoPointsGiveElevenBytes) {
  tempdir t;
  storescope s;
  const kavelcounts n = write(t.file("x.dat"), 65536);
  EXPECT_EQ(n.numpoints, 0);
  EXPECT_EQ(n.numstrings, 0);
  EXPECT_EQ(readbytes(t.file("x.dat")), (bytes{0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.said(), "\rHuffman bit lengths:\n\n");
}

TEST(WriteKavel, NegativeDifferenceBitsAndOneSymbolCode) {
  // One point (-5, 0): start symbol 1027 alone, so its code is a single 0
  // bit; then the extra bits 1 (in two bits) and the sign bit 1.
  tempdir t;
  storescope s;
  storestrings(strings{pts({{-5, 0}})}, "in.cbd");
  write(t.file("x.dat"), 16384);
  EXPECT_EQ(readbytes(t.file("x.dat")), (bytes{0x00, 0x40, 0, 0, 0x01, 0, 0, 0, 0x00, 0x90, 0x00, 0x00, 0x08, 0x0A}));
  EXPECT_EQ(s.said(), "\rHuffman bit lengths:\n\n 0  0  0  1 \n");
}

TEST(WriteKavel, LongitudeDifferencesWrapOnceEachWay) {
  const struct {
    int32_t units;
    int32_t from, to, dlon;
  } cases[] = {
      {360, 179, -179, 2},   {360, -179, 179, -2},  {360, 0, 180, -180}, {360, 180, 0, -180},
      {361, 0, 181, -180},   {361, 0, 180, -181},   {361, 181, 0, -181}, {360, 10, 10 + 360, 0},
  };
  for (const auto& c : cases) {
    tempdir t;
    storescope s;
    storestrings(strings{pts({{c.from, 1}, {c.to, 2}})}, "in.cbd");
    write(t.file("x.dat"), c.units);
    const auto r = kavelrecords(t.file("x.dat"));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].dlon, c.dlon) << c.units << ": " << c.from << " to " << c.to;
    EXPECT_EQ(r[1].dlat, 1);
  }
  // Latitude is never wrapped.
  tempdir t;
  storescope s;
  storestrings(strings{pts({{0, -90}, {0, 90}})}, "in.cbd");
  write(t.file("x.dat"), 360);
  EXPECT_EQ(kavelrecords(t.file("x.dat"))[1].dlat, 180);
}

TEST(WriteKavel, RepeatedPointsAreDroppedStartBitAndAll) {
  tempdir t;
  storescope s;
  // The second string's first point equals the last point before it: it is
  // dropped, and its string continues the first one.
  storestrings(strings{pts({{0, 0}, {10, 10}, {20, 20}}), pts({{20, 20}, {30, 30}}), pts({{40, 40}})}, "in.cbd");
  const kavelcounts n = write(t.file("x.dat"), 1296000);
  // The first point quantises to (0, 0), the previous position: dropped too.
  EXPECT_EQ(n.numpoints, 4);
  EXPECT_EQ(n.numstrings, 1);
  const auto r = kavelrecords(t.file("x.dat"));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_LT(r[0].symbol, 1024); // lost its start bit, yet begins the file's first string
  EXPECT_LT(r[1].symbol, 1024);
  EXPECT_LT(r[2].symbol, 1024);
  EXPECT_GE(r[3].symbol, 1024);
  EXPECT_EQ(kavelstrings(t.file("x.dat")), (strings{pts({{10, 10}, {20, 20}, {30, 30}}), pts({{40, 40}})}));
}

TEST(WriteKavel, EachPointTakesTheScaleOfItsOwnFile) {
  tempdir t;
  storescope s;
  storestrings(strings{pts({{1, 1}, {2, 2}})}, "in.cbd");
  numfiles = 3;
  filenames[1] = "empty.cbd";
  filenames[2] = "third.cbd";
  filestart[1] = 2; // stored nothing
  filescale[1] = 1000;
  filestart[2] = 2;
  filescale[2] = 2;
  setstartbit(numout);
  ll[numout++] = {5, 5};
  ll[numout++] = {6, 7};
  write(t.file("x.dat"), 1000);
  EXPECT_EQ(kavelstrings(t.file("x.dat")), (strings{pts({{1, 1}, {2, 2}}), pts({{10, 10}, {12, 14}})}));
}

TEST(WriteKavel, CoordinatesRoundToNearestEven) {
  tempdir t;
  storescope s;
  storestrings(strings{pts({{1, 3}, {5, 7}, {-1, -3}, {-5, -7}})}, "in.cbd", 0.5);
  write(t.file("x.dat"), 1000);
  EXPECT_EQ(kavelstrings(t.file("x.dat")), (strings{pts({{0, 2}, {2, 4}, {0, -2}, {-2, -4}})}));
}

TEST(WriteKavel, CodeLengthsUpTo25AreWrittenAndReadBack) {
  // Symbol frequencies in a Fibonacci series make a code as long as there
  // are symbols: 26 symbols give lengths up to 25.
  tempdir t;
  storescope s;
  fibonaccistring(26);
  const pt last{ll[numout - 1].lon, ll[numout - 1].lat}; // the writer consumes ll
  int status = -1;
  const kavelcounts n = write(t.file("x.dat"), 1296000, &status);
  ASSERT_EQ(status, 0) << s.said();
  EXPECT_EQ(n.numpoints, numout);
  EXPECT_NE(s.said().find("25 "), std::string::npos);
  // Read back in pieces of the working polyline, sharing their ends.
  const auto back = kavelstrings(t.file("x.dat"));
  size_t points = 1;
  for (const auto& piece : back) points += piece.size() - 1;
  EXPECT_EQ(points, size_t(n.numpoints));
  EXPECT_EQ(back.back().back(), last);
}

TEST(WriteKavel, CodeLongerThan25BitsEndsTheRunWithoutAFile) {
  tempdir t;
  storescope s;
  fibonaccistring(27);
  int status = -1;
  write(t.file("x.dat"), 1296000, &status);
  EXPECT_EQ(status, EXIT_FAILED);
  const std::string said = s.said();
  EXPECT_NE(said.find("26 "), std::string::npos);
  EXPECT_TRUE(said.ends_with("\nHuffman bit count out of range! (>25) \n")) << said;
  EXPECT_FALSE(std::filesystem::exists(t.file("x.dat")));
  EXPECT_TRUE(std::filesystem::is_empty(t.path));
}

TEST(WriteKavel, PointsTheFormatCannotHoldEndTheRun) {
  const struct {
    const char* what;
    strings points;
    double scale;
  } cases[] = {
      {"quantised beyond 32 bits", {pts({{0, 0}, {2000000000, 5}})}, 2.0},
      {"latitude quantised beyond 32 bits", {pts({{0, 0}, {5, -2000000000}})}, 2.0},
      {"latitude step of 2^26", {pts({{0, 0}, {0, 1 << 26}})}, 1.0},
      {"longitude step of 2^27, still 2^26 after the wrap", {pts({{0, 0}, {1 << 27, 0}})}, 1.0},
  };
  for (const auto& c : cases) {
    tempdir t;
    storescope s;
    storestrings(c.points, "in.cbd", c.scale);
    int status = -1;
    write(t.file("x.dat"), 33554431, &status);
    EXPECT_EQ(status, EXIT_FAILED) << c.what;
    EXPECT_EQ(s.said(), "ERROR: point out of range in in.cbd\n") << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(t.path)) << c.what;
  }
  // The widest class that fits, 26, is written and read back.
  tempdir t;
  storescope s;
  storestrings(strings{pts({{0, 0}, {0, (1 << 26) - 1}, {5, 0}})}, "in.cbd");
  int status = -1;
  write(t.file("x.dat"), 1000, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(kavelstrings(t.file("x.dat")), (strings{pts({{0, (1 << 26) - 1}, {5, 0}})}));
}

TEST(WriteKavel, CoordinatesThatQuantiseToTheLeast32BitValueAreKept) {
  // -2^31 is what the conversion gives for a result beyond 32 bits as well:
  // here it is the true result, reached in steps that the format holds,
  // first by the longitude, then by the latitude; one step further south
  // the latitude is beyond 32 bits, a step the format would hold after
  // the conversion's -2^31.
  for (bool beyond : {false, true}) {
    tempdir t;
    storescope s;
    std::vector<pt> line;
    for (int32_t i = 0; i <= 64; i++) line.push_back({-i * (1 << 24), 0});
    for (int32_t i = 1; i <= 64; i++) line.push_back({-(1 << 30) + 1, -i * (1 << 24)});
    if (beyond) line.push_back({-(1 << 30) + 1, -(1 << 30) - 5});
    // Back north a little, so that these points are not the last of all.
    for (int32_t i = 1; i <= 10; i++) line.push_back({-(1 << 30) + 1, -(1 << 30) + i});
    storestrings(strings{line}, "in.cbd", 2.0);
    int status = -1;
    write(t.file("x.dat"), 1 << 24, &status);
    if (beyond) {
      EXPECT_EQ(status, EXIT_FAILED);
      EXPECT_EQ(s.said(), "ERROR: point out of range in in.cbd\n");
      continue;
    }
    ASSERT_EQ(status, 0) << s.said();
    const strings back = kavelstrings(t.file("x.dat"));
    ASSERT_FALSE(back.empty());
    // The longitude comes back within a turn: -2^31 is 128 turns of 2^24.
    // (The latitude walk runs two units east of it.)
    EXPECT_NE(std::find(back[0].begin(), back[0].end(), pt{2, INT32_MIN}), back[0].end());
    EXPECT_EQ(back.back().back(), (pt{2, INT32_MIN + 20}));
  }
}

// Three files' points in the store, from a seed: runs of small steps with
// points repeated, steps of 2048 output units and more, steps across the
// antimeridian and of exactly half a turn or a whole one, strings of every
// length and file boundaries anywhere, at the scales given; and, when far
// is set, one point near the end that quantises beyond 32 bits.
void randomstore(uint32_t seed, const double (&scales)[3], int32_t units, bool far) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int32_t n) { return int32_t(rng() % uint32_t(n)); };
  numfiles = 3;
  int32_t lon = 0, lat = 0;
  for (int32_t f = 0; f < 3; f++) {
    filenames[f] = "file" + std::to_string(f) + ".cbd";
    filestart[f] = numout;
    filescale[f] = scales[f];
    const int32_t points = 200 + pick(300);
    for (int32_t i = 0; i < points; i++) {
      if (i == 0 || pick(12) == 0) setstartbit(numout);
      const int32_t kind = pick(40);
      int32_t dlon = pick(61) - 30, dlat = pick(61) - 30;
      if (kind < 3) dlon = dlat = 0;                                 // repeated
      if (kind == 3) dlon = (pick(2) ? 1 : -1) * (2048 + pick(5000)); // wide
      if (kind == 4) dlat = (pick(2) ? 1 : -1) * (2048 + pick(5000));
      if (kind == 5) dlon = (pick(2) ? 1 : -1) * (units / 2 + pick(3) - 1); // about half a turn
      if (kind == 6) dlon = (pick(2) ? 1 : -1) * units, dlat = pick(2);   // a whole turn
      if (kind == 7) dlon = (pick(2) ? 1 : -1) * (units - pick(40));      // across the antimeridian
      lon += int32_t(std::nearbyint(dlon / scales[f]));
      lat += int32_t(std::nearbyint(dlat / scales[f]));
      ll[numout++] = {lon, lat};
    }
  }
  if (far) {
    const double v = 3e9 / scales[2];
    ASSERT_LE(v, double(INT32_MAX)) << "a far point that is no 32-bit coordinate";
    ll[numout - 3].lat = int32_t(v);
  }
}

TEST(WriteKavel, BlocksOfEightCodeAsOnePointAtATime) {
  const double scales[][3] = {{1, 1, 1}, {524288.0 / 1296000, 1, 2}, {0.5, 1.0 / 3, 524288.0 / 1296000}};
  // At 1000 units a turn, steps of 2048 units and more wrap to small ones.
  for (uint32_t seed = 1; seed <= 40; seed++) {
    const int32_t units = seed % 2 ? 524288 : 1000;
    for (const auto& sc : scales) {
      // Only a scale above 1 takes a 32-bit coordinate beyond 32 bits.
      const bool far = seed % 10 == 0 && sc[2] > 1;
      std::string file[2], said[2];
      int status[2];
      kavelcounts n[2];
      tempdir t;
      for (int way = 0; way < 2; way++) {
        storescope s;
        randomstore(seed, sc, units, far);
        file[way] = t.file(way ? "each.dat" : "blocks.dat");
        const int ended = endstatus([&] { n[way] = writekavelwith(file[way].c_str(), units, {way == 0}); });
        status[way] = ended;
        said[way] = s.said();
      }
      const std::string what = "seed " + std::to_string(seed) + ", scale " + std::to_string(sc[1]) + ", units " + std::to_string(units);
      EXPECT_EQ(status[0], status[1]) << what;
      EXPECT_EQ(said[0], said[1]) << what;
      EXPECT_EQ(status[0], far ? EXIT_FAILED : NOTENDED) << what;
      if (far) continue;
      EXPECT_EQ(n[0].numpoints, n[1].numpoints) << what;
      EXPECT_EQ(readbytes(file[0]), readbytes(file[1])) << what;
    }
  }
}

TEST(WriteKavel, UnwritableOutputLeavesNothing) {
  tempdir t;
  storescope s;
  storestrings(strings{pts({{1, 1}})}, "in.cbd");
  int status = -1;
  write(t.file("missing/x.dat"), 1000, &status);
  EXPECT_EQ(status, EXIT_FAILED);
  EXPECT_TRUE(s.said().ends_with("ERROR: can't write " + t.file("missing/x.dat") + ": No such file or directory\n"));
}

} // namespace
