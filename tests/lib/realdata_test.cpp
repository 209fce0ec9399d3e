// The library on the tool's outputs for the real map data: the strings
// that quarlen-export shows, and the same bytes when written again.
#include <filesystem>
#include <gtest/gtest.h>

#include "lib/libsupport.h"
#include "support/runner.h"

namespace {

const char* const files[] = {"borders-h.cbd", "borders-h-new-be.cbd", "coast-h.cbd", "rivers-h.cbd"};

// Reads the output with the library (in small and in large pieces), checks
// it against the export tool's text form, and writes it again.
void checkoutput(const tempdir& t, const std::string& dat, int32_t units, const std::string& what) {
  const runresult x = runprogram(QUARLEN_EXPORT_EXE, {dat, t.file("out.txt")});
  ASSERT_EQ(x.status, 0) << what << ": " << x.out;
  const std::string text = readtext(t.file("out.txt"));
  const libread whole = readlibfile(dat);
  ASSERT_EQ(whole.status, QUARLEN_END) << what << ": " << whole.message;
  EXPECT_EQ(whole.units, units) << what;
  EXPECT_TRUE(textform(whole.got) == text) << what << ": the library and quarlen-export show other strings";
  EXPECT_TRUE(readlib(readbytes(dat), 7).got == whole.got) << what;
  EXPECT_TRUE(writelib(whole.got, units) == readbytes(dat)) << what << ": written again, other bytes";
}

TEST(LibRealData, EveryOutputReadsAsTheExportShowsItAndWritesBackTheSame) {
  const std::string data = datadir();
  if (data.empty()) GTEST_SKIP() << "no real data";
  tempdir t;
  for (const datasetting& s : datasettings) {
    const runresult r = runexe({"@world-h.txt", t.file("w.dat"), s.tol, s.maxdist, s.units}, data);
    ASSERT_EQ(r.status, 0) << r.out;
    checkoutput(t, t.file("w.dat"), std::stoi(s.units), std::string("world at ") + s.tol + " " + s.maxdist + " " + s.units);
  }
  for (const char* f : files)
    for (const datasetting& s : {datasettings[1], datasettings[4]}) {
      const runresult r = runexe({data + "/" + f, t.file("f.dat"), s.tol, s.maxdist, s.units});
      ASSERT_EQ(r.status, 0) << r.out;
      checkoutput(t, t.file("f.dat"), std::stoi(s.units), std::string(f) + " at " + s.tol + " " + s.maxdist + " " + s.units);
    }
}

} // namespace
