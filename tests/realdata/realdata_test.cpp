// Runs on the real world data beside the checkout: every file at the usage
// text's settings and with nothing simplified.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "support/cbdwriter.h"
#include "support/runner.h"
#include "support/sha256.h"

namespace {

struct setting {
  const char* tol;
  const char* maxdist;
  const char* angles;
};
const setting settings[] = {{"16", "200", "16384"}, {"5", "100", "65536"}, {".2", "10", "524288"}, {"2", "100", "131072"}, {"0", "0", "1296000"}};
const char* const files[] = {"borders-h.cbd", "borders-h-be.cbd", "borders-h-new.cbd", "borders-h-new-be.cbd", "coast-h.cbd", "rivers-h.cbd"};

class RealData : public testing::TestWithParam<const char*> {};

TEST_P(RealData, EverySettingWritesAFileThatReadsBack) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  for (const setting& s : settings) {
    const std::string out = t.file("out.dat");
    const runresult r = runquarlen({d + "/" + GetParam(), out, s.tol, s.maxdist, s.angles});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(r.out.ends_with("All done!\n"));
    // Read back with nothing simplified at the same number of angles, the
    // output is written again byte for byte.
    const runresult again = runquarlen({out, t.file("again.dat"), "0", "0", s.angles});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(readbytes(t.file("again.dat")), readbytes(out)) << GetParam() << " at " << s.tol << " " << s.maxdist << " " << s.angles;
    const auto summary = [](const std::string& o) { return o.substr(o.rfind("Numpoints")); };
    EXPECT_EQ(summary(again.out), summary(r.out));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealData, testing::ValuesIn(files),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(RealDataBorders, EncodingsOfOneMapGiveOneOutput) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  auto output = [&](const char* file, const setting& s) {
    const runresult r = runquarlen({d + "/" + file, t.file("o.dat"), s.tol, s.maxdist, s.angles});
    EXPECT_EQ(r.status, 0) << r.out;
    return readbytes(t.file("o.dat"));
  };
  // The two arc-second files agree at every setting. The files in finer
  // units agree with them whenever nothing is inserted, since inserted
  // points are rounded in each file's own units.
  for (const setting& s : settings) EXPECT_EQ(output(files[1], s), output(files[0], s)) << s.angles;
  for (const setting s : {setting{"5", "0", "65536"}, setting{".2", "0", "524288"}, setting{"0", "0", "1296000"}}) {
    const std::vector<uint8_t> first = output(files[0], s);
    for (int i = 1; i < 4; i++) EXPECT_EQ(output(files[i], s), first) << files[i] << " at " << s.tol << " " << s.angles;
  }
}

} // namespace
