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

// A reader, a good file for it and the line it prints for a file that it
// rejects.
struct readerkind {
  const char* name;
  readerfn reader;
  std::string rejected;
  bytes file;
};

std::vector<readerkind> readerkinds(const tempdir& t) {
  return {{"a.cbd", readcbd, "ERROR: a.cbd is damaged\n", cbdfile(lines, {})},
          {"a.dat", readkavel, "ERROR: a.dat is not a valid KAVEL file\n", kavelfile(t)}};
}

// The kind's good file written to the folder and opened with these flags.
int goodfile(const tempdir& t, const readerkind& k, int flags) {
  writebytes(t.file(k.name), k.file);
  const int fd = open(t.file(k.name).c_str(), flags);
  EXPECT_GE(fd, 0) << k.name;
  return fd;
}

// Reads fd (claimed to hold size bytes) with the reader, after one record
// of an earlier file, and closes it. The reader must reject the file: the
// earlier record stays, the file's own records all go. Returns what the
// reader said.
std::string rejectedread(const readerkind& kind, int fd, int64_t size, const std::string& what) {
  storescope s;
  ll[0] = {42, 43};
  setstartbit(0);
  numout = 1;
  EXPECT_FALSE(kind.reader(fd, size, kind.name)) << what;
  close(fd);
  EXPECT_EQ(numout, 1) << what;
  EXPECT_EQ(ll[0].lon, 42) << what;
  for (int32_t i = 1; i < 64; i++) EXPECT_FALSE(startbit(i)) << what << ": bit " << i;
  EXPECT_EQ(pnum, 0) << what;
  return s.said();
}

TEST(ChangingInputs, ShrunkAfterItsSizeWasTaken) {
  tempdir t;
  for (const readerkind& k : readerkinds(t)) {
    const int64_t size = int64_t(k.file.size());
    for (const int64_t keep : {int64_t(0), int64_t(3), int64_t(8), int64_t(12), size / 2, size - 1}) {
      const std::string what = std::string(k.name) + " cut to " + std::to_string(keep) + " of " + std::to_string(size);
      const int fd = goodfile(t, k, O_RDONLY);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      ASSERT_EQ(truncate(t.file(k.name).c_str(), keep), 0);
      const std::string said = rejectedread(k, fd, st.st_size, what);
      EXPECT_TRUE(said.ends_with(k.rejected)) << what << ": " << said;
    }
  }
}

TEST(ChangingInputs, GrownAfterItsSizeWasTaken) {
  // Bytes added later are not looked at: the file reads as it was.
  tempdir t;
  for (const readerkind& k : readerkinds(t)) {
    const int fd = goodfile(t, k, O_RDONLY);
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
  for (const readerkind& k : readerkinds(t)) {
    const int fd = goodfile(t, k, O_WRONLY);
    EXPECT_EQ(rejectedread(k, fd, int64_t(k.file.size()), k.name), k.rejected) << k.name;
  }
}

} // namespace
