// Input files that change between the moment their size is taken and the
// moment they are read: the reads come up short, or fail, and the reader
// must notice it, say so and keep none of the file's points.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/stores.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"
#include "support/harness.h"
#include "support/runner.h"
#include "writer/encoder.h"

namespace {

using bytes = std::vector<uint8_t>;
using readerfn = bool (*)(int, int64_t, const char*);

const strings lines = {pts({{3600, 3600}, {36000, 7200}, {72000, -3600}, {72010, -3590}}),
                       pts({{-7200, 100}, {-7000, 300}}), pts({{5, 5}})};

// A KAVEL file of the strings above, from the tool's own writer.
bytes kavelfile(const tempdir& t) {
  writestrings(t.file("k.dat"), lines, 1296000);
  return readbytes(t.file("k.dat"));
}

struct readerkind {
  const char* name;
  readerfn reader;
  std::string rejected; // the line for a file that is rejected
};

// One earlier record stays; the file's own records all go.
void expectnothingkept(const std::string& what) {
  EXPECT_EQ(numout, 1) << what;
  EXPECT_EQ(ll[0].lon, 42) << what;
  for (int32_t i = 1; i < 64; i++) EXPECT_FALSE(startbit(i)) << what << ": bit " << i;
  EXPECT_EQ(pnum, 0) << what;
}

TEST(ChangingInputs, ShrunkAfterItsSizeWasTaken) {
  tempdir t;
  const bytes cbd = cbdfile(lines, {});
  const bytes dat = kavelfile(t);
  const struct {
    readerkind kind;
    const bytes& file;
  } kinds[] = {{{"a.cbd", readcbd, "ERROR: a.cbd is damaged\n"}, cbd},
               {{"a.dat", readkavel, "ERROR: a.dat is not a valid KAVEL file\n"}, dat}};
  for (const auto& k : kinds) {
    const int64_t size = int64_t(k.file.size());
    for (const int64_t keep : {int64_t(0), int64_t(3), int64_t(8), int64_t(12), size / 2, size - 1}) {
      const std::string what = std::string(k.kind.name) + " cut to " + std::to_string(keep) + " of " + std::to_string(size);
      writebytes(t.file(k.kind.name), k.file);
      const int fd = open(t.file(k.kind.name).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      ASSERT_EQ(truncate(t.file(k.kind.name).c_str(), keep), 0);
      storescope s;
      ll[0] = {42, 43};
      setstartbit(0);
      numout = 1;
      EXPECT_FALSE(k.kind.reader(fd, st.st_size, k.kind.name)) << what;
      close(fd);
      EXPECT_TRUE(s.said().ends_with(k.kind.rejected)) << what << ": " << s.said();
      expectnothingkept(what);
    }
  }
}

TEST(ChangingInputs, GrownAfterItsSizeWasTaken) {
  // Bytes added later are not looked at: the file reads as it was.
  tempdir t;
  const bytes cbd = cbdfile(lines, {});
  const bytes dat = kavelfile(t);
  const struct {
    const char* name;
    readerfn reader;
    const bytes& file;
  } kinds[] = {{"a.cbd", readcbd, cbd}, {"a.dat", readkavel, dat}};
  for (const auto& k : kinds) {
    writebytes(t.file(k.name), k.file);
    const int fd = open(t.file(k.name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    bytes grown = k.file;
    grown.resize(grown.size() + 70000, 0xA5);
    writebytes(t.file(k.name), grown);
    storescope s;
    EXPECT_TRUE(k.reader(fd, int64_t(k.file.size()), k.name)) << k.name << ": " << s.said();
    close(fd);
    EXPECT_EQ(storedstrings(), lines) << k.name;
  }
}

TEST(ChangingInputs, ReadsThatFail) {
  // A descriptor that cannot be read (opened for writing only): every read
  // fails at once.
  tempdir t;
  const bytes cbd = cbdfile(lines, {});
  const bytes dat = kavelfile(t);
  const struct {
    readerkind kind;
    const bytes& file;
  } kinds[] = {{{"a.cbd", readcbd, "ERROR: a.cbd is damaged\n"}, cbd},
               {{"a.dat", readkavel, "ERROR: a.dat is not a valid KAVEL file\n"}, dat}};
  for (const auto& k : kinds) {
    writebytes(t.file(k.kind.name), k.file);
    const int fd = open(t.file(k.kind.name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    storescope s;
    ll[0] = {42, 43};
    setstartbit(0);
    numout = 1;
    EXPECT_FALSE(k.kind.reader(fd, int64_t(k.file.size()), k.kind.name)) << k.kind.name;
    close(fd);
    EXPECT_EQ(s.said(), k.kind.rejected) << k.kind.name;
    expectnothingkept(k.kind.name);
  }
}

} // namespace
