// The point coder: a point's symbol and difference bits, worked out here
// from the format's own terms, for every difference around the range that
// the coder looks up and well beyond it on both sides; and the emission
// into a caller's block.
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

#include "support/kavelfixtures.h"

#include "writer/kavelencoder.h"

namespace {

// A difference as the format has it: the class c (0 for 0, else the number
// of significant bits of |d|), and its c bits as they follow the code on the
// stream, first bit lowest: the c - 1 extra bits |d| - 2^(c-1), then the
// sign bit, 1 for negative.
struct formdiff {
  int32_t cls = 0;
  uint64_t bits = 0;
};
formdiff formof(int32_t d) {
  const int64_t m = d < 0 ? -int64_t(d) : d;
  formdiff f;
  while (f.cls < 40 && (int64_t(1) << f.cls) <= m) f.cls++;
  if (f.cls == 0) return f;
  f.bits = uint64_t(m - (int64_t(1) << (f.cls - 1))) | uint64_t(d < 0) << (f.cls - 1);
  return f;
}

// Codes (dlon, dlat) as the first point after (0, 0) and checks the packed
// point: the symbol, then the longitude's bits, then the latitude's.
void expectcoded(int32_t dlon, int32_t dlat, uint32_t start) {
  pointcoder pc;
  pc.units = MAXANGLES - 1;
  packedpoint p = ~packedpoint(0);
  ASSERT_EQ(codepoint(pc, dlon, dlat, start, p), CODED) << dlon << ", " << dlat;
  const formdiff x = formof(dlon), y = formof(dlat);
  EXPECT_EQ(packedsymbol(p), int32_t(start) * 1024 + y.cls * 32 + x.cls) << dlon << ", " << dlat;
  EXPECT_EQ(p >> PACKSYMBOLBITS, x.bits | y.bits << x.cls) << dlon << ", " << dlat << ", start " << start;
  EXPECT_EQ(pc.prevlon, dlon);
  EXPECT_EQ(pc.prevlat, dlat);
}

TEST(CodePoint, EveryDifferenceAroundTheLookedUpRange) {
  // The other coordinate: 0, small ones, the range's edges on either side,
  // and wide ones (a longitude within half of the widest turn, a latitude of
  // the widest class there is).
  const int32_t others[] = {0,          1,         -1,
                            6,          -300,      SMALLDIFF - 1,
                            -SMALLDIFF, SMALLDIFF, -SMALLDIFF - 1,
                            (1 << 24) - 2, -((1 << 24) - 2)};
  const int32_t widelat[] = {(1 << 26) - 1, -((1 << 26) - 1)};
  for (int32_t d = -2 * SMALLDIFF - 3; d <= 2 * SMALLDIFF + 3; d++) {
    for (const uint32_t start : {0u, 1u}) {
      for (const int32_t o : others) {
        if (d == 0 && o == 0) continue;
        expectcoded(d, o, start);
        expectcoded(o, d, start);
      }
      for (const int32_t o : widelat) expectcoded(d, o, start);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(CodePoint, DifferencesAreTakenFromThePreviousPointAndWrapped) {
  // From (1000, -1000), 3600 units a turn: small differences, a longitude
  // a turn away (dropped), and steps that wrap once, either way.
  const struct {
    int32_t lon, lat, dlon, dlat;
  } steps[] = {{1005, -1003, 5, -3}, {4605, -1003, 0, 0},  {4604, -1002, -1, 1},
               {1005, 0, 1, 1002},    {2805, 0, -1800, 0}, {1004, 5, 1799, 5}};
  pointcoder pc;
  pc.units = 3600;
  pc.prevlon = 1000;
  pc.prevlat = -1000;
  for (const auto& s : steps) {
    packedpoint p = 0;
    const pointcoding how = codepoint(pc, s.lon, s.lat, 0, p);
    if (s.dlon == 0 && s.dlat == 0) {
      EXPECT_EQ(how, DROPPED) << s.lon;
      continue;
    }
    ASSERT_EQ(how, CODED) << s.lon;
    const formdiff x = formof(s.dlon), y = formof(s.dlat);
    EXPECT_EQ(packedsymbol(p), y.cls * 32 + x.cls) << s.lon;
    EXPECT_EQ(p >> PACKSYMBOLBITS, x.bits | y.bits << x.cls) << s.lon;
  }
}

TEST(CodePoint, AClassAbove26IsTooWide) {
  // A longitude is wrapped first: 2^27 is still too wide a turn later.
  const std::pair<int32_t, int32_t> steps[] = {{1 << 27, 0}, {0, -(1 << 26)}, {0, 1 << 26}, {3, 1 << 27}};
  for (const auto& [dlon, dlat] : steps) {
    pointcoder pc;
    pc.units = MAXANGLES - 1;
    packedpoint p = 0;
    EXPECT_EQ(codepoint(pc, dlon, dlat, 1, p), TOOWIDE) << dlon << ", " << dlat;
  }
}

TEST(WriteStream, IntoTheCallersBlockAsThroughASinkAndNeverPastIt) {
  // 3000 points of every class up to 26, coded and counted.
  std::vector<packedpoint> points;
  kavelencoder e;
  pointcoder pc;
  pc.units = MAXANGLES - 1;
  int32_t lat = 0;
  for (int32_t i = 0; i < 3000; i++) {
    const int32_t dlat = (i % 27 == 0 ? 0 : (1 << (i % 27 - 1)) + i % 7) * (lat > 0 ? -1 : 1);
    lat += dlat;
    packedpoint p;
    if (codepoint(pc, (i * 7919) % 1000003 - 500000, lat, i % 5 == 0, p) != CODED) continue;
    points.push_back(p);
    e.count[packedsymbol(p)]++;
  }
  buildcode(e);
  ASSERT_TRUE(codefits(e));
  std::vector<uint8_t> sunk;
  const std::unique_ptr<bitwriter> w(new bitwriter);
  startbits(*w, tobytes, &sunk);
  writestream(e, *w, 1296000, points.data(), int32_t(points.size()));
  EXPECT_EQ(filebytes(e), sunk.size());

  // A block of exactly the size the stream needs, and guard bytes.
  std::vector<uint8_t> block(filebytes(e) + STREAMSLACK + 100, 0xEE);
  startbitsin(*w, block.data(), block.size() - 100);
  writestream(e, *w, 1296000, points.data(), int32_t(points.size()));
  EXPECT_FALSE(w->overflowed);
  ASSERT_EQ(w->count, sunk.size());
  EXPECT_TRUE(std::equal(sunk.begin(), sunk.end(), block.begin()));

  // A block far too small: the writer stops, marked, with nothing past it.
  std::vector<uint8_t> small(3000, 0xEE);
  startbitsin(*w, small.data(), 2000);
  writestream(e, *w, 1296000, points.data(), int32_t(points.size()));
  EXPECT_TRUE(w->overflowed);
  EXPECT_TRUE(std::all_of(small.begin() + 2000, small.end(), [](uint8_t b) { return b == 0xEE; }));
}

} // namespace
