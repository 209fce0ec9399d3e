/*
 * Makes whole runs and checks the exit status, the printed text and the file written. Most tests
 * write small CBD files into a temporary folder, pass their paths with the numeric arguments to
 * runquarlen, and read the output back as raw bytes, strings of points or single records. They
 * cover the checks of the arguments, the removal and insertion of points, rounding, the prefix
 * code, the choice of reader and what stays on disk after a failure. Runs share the program's
 * global tables with the tests, and the last test looks at those directly.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#include "common/stores.h"
#include "common/names.h"
#include "driver/run.h"
#include "shaping/unitvectors.h"
#include "support/harness.h"
#include "support/kavelfixtures.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// The literal is broken after some \xF8 escapes because a hex escape takes in every hex digit that
// follows: without the break, the "1" or "0" behind it would become part of the escape.
const char* const usage =
    "Quarlen converts/combines/compresses .CBD&KAVEL files      by Tarnwick\n"
    "   .CBD files can be either version 0x20770002 (old) or 0x20770033 (new)\n"
    "   .CBD files must have .CBD extension, other files loaded as KAVEL files\n"
    "   -autodetects whether .CBD file is in Big or Little Endian format \n\n"
    "Command line: >quarlen [infile] [outfile] [tolerance] [maxdist] [# angles]\n"
    "   [infile]: Can be a single file such as BRD.CBD or QELMH.DAT, but to make\n"
    "      this program more useful, put a @ in front of the name, and Quarlen\n"
    "      will combine all converted files listed in this file\n"
    "   [outfile]: Output filename (in Tarnwick's super-compressed KAVEL .DAT format)\n"
    "   [tolerance]: Remove line info less significant than this length (in km)\n"
    "       (Uses a form of the Douglas-Peucker algorithm)\n"
    "   [maxdist]: Maximum line length (in km).  Lower this value to force long\n"
    "      straight lines to curve around the surface of the Earth better\n"
    "   [# angles]: Quantize angles to: 1\xF8: 360, 0\xF8" "1': 21600, 0\xF8" "0'1\": 1296000, etc.\n\n"
    "Example 1:  >quarlen @brds.txt qelml.dat 16 200 16384     <- lo-res borders\n"
    "Example 2:  >quarlen @brds.txt qelmx.dat 5 100 65536      <- med-res borders\n"
    "Example 3:  >quarlen @brds.txt qelmh.dat .2 10 524288     <- hi-res borders\n"
    "Example 4:  >quarlen @rivs.txt qelmr.dat 2 100 131072     <- rivers\n"
    "\nFor more, see: quarlen --help\n";

// A CBD file of strings in arc-seconds, written into the folder.
std::string cbd(const tempdir& t, const std::string& name, const strings& ss, const cbdlayout& layout = {}) {
  writebytes(t.file(name), cbdfile(ss, layout));
  return t.file(name);
}

TEST(Run, TooFewArgumentsPrintTheUsageText) {
  // Outside a UTF-8 locale the degree signs are the byte 0xF8.
  const scopedenv locale("LC_ALL", "C");
  // Four arguments are still one short of the five in the command line. The first element spells
  // out its type because the element type of the braced list is deduced from it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a"}, {"a", "b", "1", "2"}}) {
    const runresult r = runquarlen(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, usage);
  }
}

TEST(Run, NumbersMustBeWhollyNumbers) {
  // The whole argument has to be the number: a leading blank and a trailing unit are both refused.
  // nan, inf and the overflowing 1e999 count as no number, while 1e30 is a number and so gets the
  // line about the upper limit. That limit, 33554432, is 2 to the power 25.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"abc", "1", "100"}, "ERROR: tolerance is not a number: abc\n"},
      {{"5km", "1", "100"}, "ERROR: tolerance is not a number: 5km\n"},
      {{"", "1", "100"}, "ERROR: tolerance is not a number: \n"},
      {{" 5", "1", "100"}, "ERROR: tolerance is not a number:  5\n"},
      {{"1", "nan", "100"}, "ERROR: maxdist is not a number: nan\n"},
      {{"1", "inf", "100"}, "ERROR: maxdist is not a number: inf\n"},
      {{"1", "1e999", "100"}, "ERROR: maxdist is not a number: 1e999\n"},
      {{"1", "1", "many"}, "ERROR: # angles is not a number: many\n"},
      {{"1", "1", "12.5"}, "ERROR: # angles is not a whole number: 12.5\n"},
      {{"1", "1", "33554432"}, "olonunits must be < 33554432 because huffman code only reads 25 bits\n"},
      {{"1", "1", "1e30"}, "olonunits must be < 33554432 because huffman code only reads 25 bits\n"},
      {{"1", "1", "0"}, "ERROR: # angles must be at least 1\n"},
      {{"1", "1", "-360"}, "ERROR: # angles must be at least 1\n"},
  };
  for (const auto& c : cases) {
    tempdir t;
    // A readable input, so the number under test is the one thing that can stop the run.
    const std::string in = cbd(t, "a.cbd", {pts({{1, 1}})});
    std::vector<std::string> args{in, t.file("o.dat")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const runresult r = runquarlen(args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.out, c.line);
    // A refused argument must end the run before the output file is created.
    EXPECT_FALSE(fs::exists(t.file("o.dat")));
  }
}

TEST(Run, AcceptedNumbers) {
  // The counterpart of the refusals above: negative tolerance and maxdist, the largest and
  // smallest number of angles, a whole number written with a decimal point, an exponent, a plus
  // sign and a hex number.
  for (const std::vector<std::string>& nums :
       {std::vector<std::string>{"-5", "-100", "33554431"}, {".2", "1e1", "1"}, {"0", "0", "1296000.0"}, {"+3", "0x10", "360"}}) {
    tempdir t;
    const std::string in = cbd(t, "a.cbd", {pts({{3600, 3600}, {7200, 0}})});
    std::vector<std::string> args{in, t.file("o.dat")};
    args.insert(args.end(), nums.begin(), nums.end());
    const runresult r = runquarlen(args);
    EXPECT_EQ(r.status, 0) << nums[2] << r.out;
    EXPECT_TRUE(r.out.ends_with("All done!\n"));
  }
}

TEST(Run, EmptyInputWritesTheElevenByteFile) {
  tempdir t;
  // The file is valid but has no strings. It counts as read, so the run succeeds, unlike one in
  // which no file could be read.
  const std::string in = cbd(t, "none.cbd", {});
  const runresult r = runquarlen({in, t.file("o.dat"), "5", "100", "65536"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Loading CBD file: " + in +
                       "\nFile has lonunits:1296000.000000\n\rHuffman bit lengths:\n\nNumpoints = 0, Numstrings = 0\nAll done!\n");
  // The first four bytes are 65536, the # angles argument, with the low byte first.
  EXPECT_EQ(readbytes(t.file("o.dat")), (bytes{0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Run, TwoPointExampleFromCbd) {
  // Arc-second points that quantise to (100, 50) and (103, 50) at 16384.
  tempdir t;
  // One unit of the output is 1296000 / 16384, about 79.1 arc-seconds. So 7910 becomes 99.998 and
  // rounds to 100, 3955 becomes 49.999 and rounds to 50, and 8147 becomes 102.99 and rounds to
  // 103.
  const std::string in = cbd(t, "two.cbd", {pts({{7910, 3955}, {8147, 3955}})});
  const runresult r = runquarlen({in, t.file("o.dat"), "0", "0", "16384"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readbytes(t.file("o.dat")), twopointfile());
  EXPECT_TRUE(r.out.ends_with("Numpoints = 2, Numstrings = 1\nAll done!\n"));
}

TEST(Run, SimplificationAtTheToleranceEdge) {
  // The middle point lies 1866.02 km from the chord of a 90-degree arc.
  const int32_t deg = 3600;
  // The distance is R(1 - cos 45°), or 6371 km times 0.29289. A tolerance of 1866 is just below it
  // and keeps the middle point; 1867 is just above it and removes it. A maxdist of 0 inserts
  // nothing that could change the count.
  for (const auto& [tol, points] : {std::pair{"1866", 3}, {"1867", 2}}) {
    tempdir t;
    const std::string in = cbd(t, "arc.cbd", {pts({{10 * deg, 0}, {55 * deg, 0}, {100 * deg, 0}})});
    const runresult r = runquarlen({in, t.file("o.dat"), tol, "0", "1296000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("Numpoints = " + std::to_string(points) + ", Numstrings = 1\nAll done!\n")) << tol;
  }
}

// 17 significant digits are enough for a double to be read back unchanged, which the exact cases
// below depend on.
std::string km(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A maxdist in km that makes sqrt(d2 / maxdist2) about q for the segment.
std::string maxdistfor(pt a, pt b, double q) { return km(std::sqrt(chord2(a, b)) / q / KMTOUNIT); }

// Moves the segment's end east by whole units until some maxdist makes the
// square root exactly q, to the last bit (not every q is reachable from
// every segment). Returns the end and the maxdist.
std::pair<pt, std::string> exactly(pt a, pt b, double q) {
  // For each end point, the maxdist nearest to the wanted quotient is tried first, then its
  // neighbouring doubles, one step up and one step down at a time.
  for (int32_t east = 0; east < 200; east++) {
    const pt c{b.lon + east, b.lat};
    const double d2 = chord2(a, c);
    double up = std::sqrt(d2) / q / KMTOUNIT, down = up;
    for (int i = 0; i < 64; i++) {
      for (double v : {up, down}) {
        // Repeats the calculation on the km value, conversion included, because a different order
        // of operations could differ in the last bit and miss the tie.
        const double m = v * KMTOUNIT;
        if (std::sqrt(d2 / (m * m)) == q) return {c, km(v)};
      }
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0);
    }
  }
  // Records a failure but still returns a usable pair, so that the caller can finish.
  ADD_FAILURE() << "no segment and maxdist give exactly " << q;
  return {b, "1"};
}

TEST(Run, DensificationPieceCountsRoundTiesToEven) {
  const pt p{36000, 36000}, c{72000, 54000};
  // The number of pieces is q rounded, and a line of n pieces has n + 1 points. 1.5 rounds to 2
  // pieces and 3 points, 2.5 also to 2 pieces, and 3.5 to 4 pieces and 5 points. The cases 1.49
  // and 2.6 lie off the ties and round to 1 and 3.
  const struct {
    double q;
    bool exact;
    int points;
  } cases[] = {{1.49, false, 2}, {1.5, true, 3}, {2.5, true, 3}, {3.5, true, 5}, {2.6, false, 4}};
  for (const auto& k : cases) {
    // An exact case may move the end point, so the segment is written with the end that comes back
    // and not with c.
    const auto [end, maxdist] = k.exact ? exactly(p, c, k.q) : std::pair{c, maxdistfor(p, c, k.q)};
    tempdir t;
    const std::string in = cbd(t, "seg.cbd", {{p, end}});
    const runresult r = runquarlen({in, t.file("o.dat"), "0", maxdist, "1296000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("Numpoints = " + std::to_string(k.points) + ", Numstrings = 1\nAll done!\n")) << k.q << r.out;
  }
}

TEST(Run, InsertedCoordinatesRoundTiesToEven) {
  // Each segment is cut in two, so the inserted point is the midpoint. Its longitude falls on a
  // tie: 10.5 goes to 10 and 11.5 to 12, and the negative values mirror this. The latitude is 11
  // without rounding.
  const struct {
    pt p, c, inserted;
  } cases[] = {
      {{10, 10}, {11, 12}, {10, 11}},
      {{10, 10}, {13, 12}, {12, 11}},
      {{-10, 10}, {-11, 12}, {-10, 11}},
      {{-10, 10}, {-13, 12}, {-12, 11}},
  };
  for (const auto& k : cases) {
    tempdir t;
    const std::string in = cbd(t, "seg.cbd", {{k.p, k.c}});
    // With 1296000 angles one output unit is one arc-second, so the points read back are in the
    // units they were written in.
    const runresult r = runquarlen({in, t.file("o.dat"), "0", maxdistfor(k.p, k.c, 2.0), "1296000"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(kavelstrings(t.file("o.dat")), (strings{{k.p, k.inserted, k.c}})) << k.c.lon;
  }
}

TEST(Run, NegativeMaxdistActsAsItsMagnitude) {
  tempdir t;
  const std::string in = cbd(t, "a.cbd", {pts({{0, 3600}, {360000, 7200}, {-100000, -3600}})});
  ASSERT_EQ(runquarlen({in, t.file("a.dat"), "1", "100", "65536"}).status, 0);
  ASSERT_EQ(runquarlen({in, t.file("b.dat"), "1", "-100", "65536"}).status, 0);
  ASSERT_EQ(runquarlen({in, t.file("c.dat"), "1", "0", "65536"}).status, 0);
  EXPECT_EQ(readbytes(t.file("a.dat")), readbytes(t.file("b.dat")));
  // Shows that points were inserted at a maxdist of 100, so the equality above compares lines that
  // really were divided. With a maxdist of 0 the three original points are left.
  EXPECT_GT(kavelstrings(t.file("a.dat"))[0].size(), 30u);
  EXPECT_EQ(kavelstrings(t.file("c.dat"))[0].size(), 3u);
}

TEST(Run, WorkedPrefixCodeFromCbdPoints) {
  // Symbol counts 1:10, 2:10, 3:5, 33:5, 34:3, 1025:2, 1057:1.
  std::vector<std::pair<int32_t, int32_t>> steps; // continuation steps
  for (int i = 0; i < 10; i++) steps.push_back({i % 2 ? -1 : 1, 0});
  for (int i = 0; i < 10; i++) steps.push_back({i % 2 ? -3 : 2, 0});
  for (int i = 0; i < 5; i++) steps.push_back({i % 2 ? -4 : 7, 0});
  for (int i = 0; i < 5; i++) steps.push_back({i % 2 ? -1 : 1, i % 2 ? -1 : 1});
  for (int i = 0; i < 3; i++) steps.push_back({i % 2 ? -2 : 3, i % 2 ? 1 : -1});
  // The first point is itself coded as a step from (0, 0), so starting at (1, 0) gives 1025.
  std::vector<pt> first{{1, 0}};
  for (auto [a, b] : steps) first.push_back({first.back().lon + a, first.back().lat + b});
  const pt e = first.back();
  // A new string starts with a step from the last point of the string before it. The second string
  // is at (-1, 0) from e, which gives 1025, and the third at (1, 1) from the second, which gives
  // 1057.
  const strings ss{first, {{e.lon - 1, e.lat}}, {{e.lon, e.lat + 1}}};
  tempdir t;
  const std::string in = cbd(t, "code.cbd", ss);
  const runresult r = runquarlen({in, t.file("o.dat"), "0", "0", "1296000"});
  ASSERT_EQ(r.status, 0);
  // The row is the bit length of the latitude step and the column that of the longitude step; the
  // second block holds the symbols from 1024 up. The two symbols with count 10 get 2 bits, those
  // with 5, 5 and 3 get 3 bits, and the rarest two, 1025 and 1057, get 4.
  EXPECT_NE(r.out.find("\rHuffman bit lengths:\n 0  2  2  3 \n 0  3  3  0 \n\n 0  4 \n 0  4 \n"), std::string::npos) << r.out;
  std::vector<int32_t> want{1025};
  // Works the symbol out from the step alone, without the program's own code. With b not 0, a is 1
  // or -1 for symbol 33 and otherwise 3 or -2 for 34. With b at 0, squares up to 9 cover 2 and -3,
  // and what is left, 7 and -4, is symbol 3.
  for (auto [a, b] : steps) want.push_back(b ? (a * a == 1 ? 33 : 34) : a * a == 1 ? 1 : (a * a <= 9 ? 2 : 3));
  want.push_back(1025);
  want.push_back(1057);
  std::vector<int32_t> got;
  for (const auto& k : kavelrecords(t.file("o.dat"))) got.push_back(k.symbol);
  EXPECT_EQ(got, want);
  EXPECT_EQ(kavelstrings(t.file("o.dat")), ss);
}

TEST(Run, FourEncodingsGiveOneOutput) {
  // A fixed seed gives the same lines in each run, so a failure can be repeated.
  std::mt19937 rng(21);
  strings ss;
  for (int s = 0; s < 50; s++) {
    std::vector<pt> line{{int32_t(rng() % 1200000) - 600000, int32_t(rng() % 600000) - 300000}};
    // Adds up to 59 steps, so some strings may consist of their first point alone.
    for (int i = int(rng() % 60); i > 0; i--)
      line.push_back({line.back().lon + int32_t(rng() % 4001) - 2000, line.back().lat + int32_t(rng() % 201) - 100});
    ss.push_back(line);
  }
  // The same places in units four times finer, to be written with a shift of 2.
  strings times4 = ss;
  for (auto& l : times4)
    for (pt& p : l) p = {p.lon * 4, p.lat * 4};
  tempdir t;
  const std::string files[] = {
      cbd(t, "a.cbd", ss),
      cbd(t, "b.CBD", ss, {.bigendian = true, .dirlast = true}),
      cbd(t, "c.Cbd", ss, {.newversion = true, .latbias = 77, .lonbias = -99}),
      cbd(t, "d.cbD", ss, {.newversion = true, .bigendian = true, .alllong = true}),
      cbd(t, "e.cbd", times4, {.newversion = true, .shift = 2, .latbias = -1000, .lonbias = 2500}),
  };
  // Points inserted on long segments are rounded in the file's own units,
  // so files in finer units give other inserted points; without insertion
  // every encoding gives the same file.
  for (const char* maxdist : {"50", "0"}) {
    bytes first;
    for (const std::string& f : files) {
      if (f.ends_with("e.cbd") && maxdist[0] != '0') continue;
      const runresult r = runquarlen({f, t.file("o.dat"), "2", maxdist, "65536"});
      ASSERT_EQ(r.status, 0) << r.out;
      // The output of the first file is the reference that the other encodings have to match byte
      // for byte.
      if (first.empty()) first = readbytes(t.file("o.dat"));
      else EXPECT_EQ(readbytes(t.file("o.dat")), first) << f << " with maxdist " << maxdist;
    }
    EXPECT_GT(first.size(), 100u);
  }
}

TEST(Run, NamesEndingInCbdGoToTheCbdReader) {
  // The ending needs its dot and has to be the last thing in the name: CBD alone and map.cbd.bak
  // both go to the KAVEL reader.
  const struct {
    const char* name;
    bool cbd;
  } cases[] = {{"MAP.CBD", true}, {"map.cbd", true}, {"map.Cbd", true}, {"map.dat", false},
               {"CBD", false},    {"map.cb", false}, {"map.cbd2", false}, {"map.cbd.bak", false}};
  for (const auto& c : cases) {
    tempdir t;
    // An empty file is neither: the reader it goes to turns it down.
    writebytes(t.file(c.name), {});
    const runresult r = runquarlen({t.file(c.name), t.file("o.dat"), "1", "1", "360"});
    EXPECT_EQ(r.status, EXIT_FAILED) << c.name;
    EXPECT_TRUE(r.out.ends_with("ERROR: no input was read: nothing written\n")) << r.out;
    EXPECT_TRUE(r.out.starts_with(std::string(c.cbd ? "Loading CBD file: " : "Loading KAVEL file: ") + t.file(c.name)))
        << r.out;
    // Asks the name test directly as well, with the bare name and no folder in front.
    EXPECT_EQ(iscbdname(c.name), c.cbd) << c.name;
  }
}

TEST(Run, FailuresLeaveAnEarlierOutputUntouched) {
  tempdir t;
  const std::string good = cbd(t, "good.cbd", {pts({{3600, 3600}, {7200, 7200}})});
  // The points are 600000 arc-seconds apart, about 167 degrees. Cut into pieces of 0.0001 km, that
  // would need over a hundred million points, far more than the 4194304 allowed.
  const std::string far = cbd(t, "far.cbd", {pts({{0, 3600}, {600000, 3600}})});
  // The shift is negative, so the file's units are coarser by 2 to the power 20 instead of finer,
  // and the second longitude becomes too large to store at 33554431 angles.
  const std::string shifted = cbd(t, "tiny.cbd", {pts({{5, 5}, {2000000, 5}})}, {.newversion = true, .shift = -20});
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{t.file("missing.cbd"), t.file("o.dat"), "1", "1", "360"},
       "Can't load " + t.file("missing.cbd") + ": No such file or directory\n"},
      {{t.file("missing.dat"), t.file("o.dat"), "1", "1", "360"},
       "Can't load " + t.file("missing.dat") + ": No such file or directory\n"},
      // The user has a lever here, and the line names it.
      {{far, t.file("o.dat"), "0", "0.0001", "360"},
       "ERROR: more than 4194304 points: a larger TOLERANCE or MAXDIST stores fewer\n"},
      {{shifted, t.file("o.dat"), "0", "0", "33554431"}, "ERROR: point out of range in " + shifted + "\n"},
      {{good, t.file("o.dat/x"), "0", "0", "360"}, "ERROR: can't write " + t.file("o.dat/x") + ": Not a directory\n"},
      {{good, t.file("nofolder/o.dat"), "0", "0", "360"},
       "ERROR: can't write " + t.file("nofolder/o.dat") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // Written afresh for each case, so one case can't hide damage done by another. It is also an
    // ordinary file, which is why o.dat/x fails with "Not a directory".
    writebytes(t.file("o.dat"), {1, 2, 3});
    const runresult r = runquarlen(c.args);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    EXPECT_EQ(r.out.find("All done"), std::string::npos);
    EXPECT_EQ(readbytes(t.file("o.dat")), (bytes{1, 2, 3})) << c.line;
    // The four are good.cbd, far.cbd, tiny.cbd and o.dat.
    EXPECT_EQ(folderlist(t.path).size(), 4u) << "a temporary file was left behind after: " << c.line;
  }
  // A successful run replaces it.
  ASSERT_EQ(runquarlen({good, t.file("o.dat"), "0", "0", "360"}).status, 0);
  // At 360 angles one unit is a degree, so 3600 and 7200 arc-seconds become 1 and 2.
  EXPECT_EQ(kavelstrings(t.file("o.dat")), strings{pts({{1, 1}, {2, 2}})});
}

} // namespace

namespace {

// A skipped file stores no point; its entry in the scale table is still
// set, to 0, so that nothing from an earlier run stands there. Nor does the
// name of a list file that only the run's arguments held.
TEST(Run, NothingOfARunIsLeftInTheTables) {
  tempdir t;
  // Three bytes are too few for a KAVEL file, so the first input is skipped and the run goes on to
  // the second.
  writebytes(t.file("bad.dat"), {1, 2, 3});
  const std::string good = cbd(t, "good.cbd", {pts({{3600, 3600}, {7200, 7200}})});
  const std::string list = t.file("list.txt");
  writetext(list, good);
  // A value the run would not set itself. If the entry of the skipped file were left alone, it
  // would still be here afterwards.
  filescale[0] = 12345;
  // Two infiles in one run: the last four arguments are the outfile and the numbers, and what
  // comes before them is input.
  const runresult r = runquarlen({t.file("bad.dat"), "@" + list, t.file("o.dat"), "0", "0", "65536"});
  EXPECT_EQ(r.status, EXIT_PARTIAL) << r.out;
  EXPECT_EQ(filescale[0], 0.0);
  // Output units per arc-second: 65536 angles over the 1296000 arc-seconds of a full circle. Index
  // 1 shows that the skipped file keeps its place in the table.
  EXPECT_EQ(filescale[1], 65536.0 / 1296000.0);
  // The list's name lived in the arguments of the run, so a pointer kept after it would point at
  // memory that is gone.
  EXPECT_EQ(curlist, nullptr);
}

} // namespace
