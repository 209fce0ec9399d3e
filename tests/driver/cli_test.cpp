#include <filesystem>
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/runner.h"

namespace {

TEST(Executable, UsageTextAndExitStatus) {
  const runresult r = runexe({"only", "three", "args"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("Quarlen converts/combines/compresses .CBD&KAVEL files      by Tarnwick\n"));
  EXPECT_NE(r.out.find("1\xF8: 360, 0\xF8" "1': 21600, 0\xF8" "0'1\": 1296000"), std::string::npos);
  EXPECT_EQ(r.out, runquarlen({"only", "three", "args"}).out);
}

TEST(Executable, RunPrintsWhatTheEntryPointPrints) {
  tempdir t;
  writebytes(t.file("a.cbd"), cbdfile(strings{pts({{3600, 3600}, {36000, 7200}, {72000, -3600}})}, {}));
  const runresult r = runexe({"a.cbd", "out.dat", "1", "100", "65536"}, t.path);
  EXPECT_EQ(r.status, 0);
  const std::vector<uint8_t> fromexe = readbytes(t.file("out.dat"));
  const runresult inproc = runquarlen({t.file("a.cbd"), t.file("again.dat"), "1", "100", "65536"});
  EXPECT_EQ(readbytes(t.file("again.dat")), fromexe);
  EXPECT_TRUE(r.out.starts_with("Loading CBD file: a.cbd\nFile has lonunits:1296000.000000\n\rHuffman bit lengths:\n"));
  EXPECT_TRUE(r.out.ends_with("All done!\n"));
  EXPECT_EQ(r.out.substr(r.out.find('\r')), inproc.out.substr(inproc.out.find('\r')));
}

TEST(Executable, FailureStatusAndNoOutput) {
  tempdir t;
  const runresult r = runexe({"missing.cbd", "out.dat", "1", "100", "65536"}, t.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Can't load missing.cbd\n"));
  EXPECT_TRUE(std::filesystem::is_empty(t.path));
}

} // namespace
