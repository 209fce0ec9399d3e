// The CBD writer itself (built with or without GDAL): the two delta forms
// at their limits, lines split into records, a line refused whole.
#include <gtest/gtest.h>

#include "import/cbdwriter.h"

namespace {

TEST(CbdWriter, DeltaFormsAtTheirLimits) {
  const struct {
    int32_t dlon, dlat;
    bool forcelong, fits;
    std::vector<uint16_t> words;
  } cases[] = {
      {0, 0, false, true, {0x4000}},
      {63, 127, false, true, {0x7F7F}},
      {-64, -128, false, true, {0xC080}},
      {64, 0, false, true, {0x0000, 0x0040, 0x0000, 0x0000}},
      {0, 128, false, true, {0x0000, 0x0000, 0x0000, 0x0080}},
      {-65, 0, false, true, {0xBFFF, 0xFFBF, 0x0000, 0x0000}},
      {1, 1, true, true, {0x0000, 0x0001, 0x0000, 0x0001}},
      {(1 << 30) - 1, INT32_MAX, false, true, {0x3FFF, 0xFFFF, 0x7FFF, 0xFFFF}},
      {-(1 << 30), -(1 << 30), false, true, {0x8000, 0x0000, 0xC000, 0x0000}},
      {1 << 30, 0, false, false, {}},
      {-(1 << 30) - 1, 0, false, false, {}},
      {0, -(1 << 30) - 1, false, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> words{0x1234};
    EXPECT_EQ(cbddelta(c.dlon, c.dlat, c.forcelong, words), c.fits) << c.dlon << " " << c.dlat;
    words.erase(words.begin());
    EXPECT_EQ(words, c.words) << c.dlon << " " << c.dlat;
  }
}

// The delta counts of the records of a file (little-endian, directory
// first), read from the bytes.
std::vector<int> counts(const std::vector<uint8_t>& b, size_t header) {
  const auto u32 = [&b](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  std::vector<int> out;
  for (uint32_t i = 0; i < u32(8); i++) {
    const size_t data = u32(header + 28 * i + 20);
    out.push_back(int(int16_t(uint16_t(b[data + 12] | b[data + 13] << 8))));
  }
  return out;
}

TEST(CbdWriter, LinesOfMoreThan32767DeltasAreSplit) {
  const struct {
    size_t points;
    std::vector<int> counts;
  } cases[] = {{1, {0}}, {32768, {32767}}, {32769, {32767, 1}}, {65535, {32767, 32767}}, {65536, {32767, 32767, 1}}};
  for (const auto& c : cases) {
    std::vector<llrec> line;
    for (size_t i = 0; i < c.points; i++) line.push_back({int32_t(i % 7), int32_t(i % 5)});
    cbdwriter w;
    cbdbegin(w, {.newversion = true});
    ASSERT_TRUE(cbdaddline(w, line.data(), line.size(), 1));
    EXPECT_EQ(counts(cbdfilebytes(w), 52), c.counts) << c.points;
  }
}

TEST(CbdWriter, ALineWithAStepTooLargeIsRefusedWhole) {
  cbdwriter w;
  cbdbegin(w, {});
  const llrec good[] = {{0, 0}, {5, 5}};
  ASSERT_TRUE(cbdaddline(w, good, 2, 1));
  const std::vector<uint8_t> before = cbdfilebytes(w);
  const llrec bad[] = {{0, 0}, {1, 1}, {(1 << 30) + 1, 1}}; // a step of 2^30
  EXPECT_FALSE(cbdaddline(w, bad, 3, 1));
  EXPECT_EQ(cbdfilebytes(w), before);
  // Steps wrap in 32 bits: from the top of the range to the bottom is one.
  const llrec wrap[] = {{INT32_MAX, 0}, {INT32_MIN, 0}};
  EXPECT_TRUE(cbdaddline(w, wrap, 2, 1));
}

} // namespace
