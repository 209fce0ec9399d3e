// The text form: one line per string in the file's own units, and a round
// trip back to the same KAVEL file.
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "export/exportsupport.h"

namespace {

// Reads the text form: a count, then that many lon,lat pairs, per line.
// Fails the test on anything else.
strings parsetext(const std::string& text) {
  strings out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    long n;
    EXPECT_TRUE(in >> n) << line;
    std::vector<pt> points;
    for (long i = 0; i < n; i++) {
      long lon, lat;
      char comma;
      EXPECT_TRUE(in >> lon >> comma >> lat && comma == ',') << line;
      points.push_back({int32_t(lon), int32_t(lat)});
    }
    std::string rest;
    EXPECT_FALSE(in >> rest) << "more than " << n << " points: " << line;
    out.push_back(points);
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return out;
}

TEST(TextForm, OneLinePerStringInTheFilesUnits) {
  tempdir t;
  writestrings(t.file("a.dat"), {pts({{100, 50}, {103, 50}}), pts({{180, 3}}), pts({{-5, -90}, {-6, -89}, {-7, -89}})}, 360);
  ASSERT_EQ(runexport({t.file("a.dat"), t.file("a.txt")}).status, 0);
  // 180 reads back as -180.
  EXPECT_EQ(readtext(t.file("a.txt")), "2 100,50 103,50\n1 -180,3\n3 -5,-90 -6,-89 -7,-89\n");
  // CBD values as the reader gives them: biases added, nothing wrapped.
  const strings raw = {pts({{2000000, -5}, {2000010, 7}}), pts({{-1, 1}})};
  writebytes(t.file("b.cbd"), cbdfile(raw, {.newversion = true, .bigendian = true, .shift = 1, .latbias = 9, .lonbias = -3}));
  ASSERT_EQ(runexport({t.file("b.cbd"), t.file("b.txt")}).status, 0);
  EXPECT_EQ(readtext(t.file("b.txt")), "2 2000000,-5 2000010,7\n1 -1,1\n");
}

TEST(TextForm, RoundTripsThroughKavelFiles) {
  tempdir t;
  std::mt19937 rng(3);
  for (const int32_t units : {360, 16384, 1296000, 33554431}) {
    const int32_t half = units / 2;
    strings ss;
    for (int s = 0; s < 50; s++) {
      std::vector<pt> line;
      const int n = 1 + int(rng() % 40);
      for (int i = 0; i < n; i++) line.push_back({int32_t(rng() % uint32_t(units)) - half, int32_t(rng() % uint32_t(half + 1)) - half / 2});
      ss.push_back(line);
    }
    writestrings(t.file("a.dat"), ss, units);
    ASSERT_EQ(runexport({t.file("a.dat"), t.file("a.txt")}).status, 0);
    const std::string text = readtext(t.file("a.txt"));
    const strings back = parsetext(text);
    EXPECT_EQ(back, kavelstrings(t.file("a.dat"))) << units;
    // The strings of the text written again make the same file, and that
    // file the same text.
    writestrings(t.file("b.dat"), back, units);
    EXPECT_EQ(readbytes(t.file("b.dat")), readbytes(t.file("a.dat"))) << units;
    ASSERT_EQ(runexport({t.file("b.dat"), t.file("b.txt")}).status, 0);
    EXPECT_EQ(readtext(t.file("b.txt")), text) << units;
  }
}

} // namespace
