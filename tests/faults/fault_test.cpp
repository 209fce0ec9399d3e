// The executable when the system fails it: a full disk, an output folder
// that is missing or closed, inputs that are folders or cannot be read.
// Every time: the one line, the exit status, an earlier output file
// byte for byte as it was, and no temporary file left.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/harness.h"
#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

const bytes EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 0xFF};

// A folder that an unprivileged child can use, with a good CBD file in it.
struct faultfolder : tempdir {
  faultfolder() {
    fs::permissions(path, fs::perms::all);
    writebytes(file("in.cbd"), cbdfile(strings{pts({{3600, 3600}, {36000, 7200}, {72000, -3600}}),
                                               pts({{-7200, 100}, {-7000, 300}})},
                                       {}));
  }
  // Every name in the folder and below it, with its size: a temporary
  // file left behind, or any other change, shows.
  std::vector<std::string> entries() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string e = it->path().string().substr(path.size());
      if (it->is_regular_file(ec)) (e += ' ') += std::to_string(it->file_size(ec));
      found.push_back(e);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

// A map big enough that its output takes many writes.
std::string bigmap() { return std::string(QUARLEN_SOURCE_DIR) + "/sample/europe-borders.cbd"; }

TEST(Faults, FullDiskLeavesTheEarlierOutput) {
  faultfolder t;
  const std::vector<std::string> args = {bigmap(), "out.dat", "0", "0.5", "1296000"};
  ASSERT_EQ(runexe({bigmap(), "full.dat", "0", "0.5", "1296000"}, exeoptions{.cwd = t.path}).status, 0);
  const bytes full = readbytes(t.file("full.dat"));
  ASSERT_GT(full.size(), 65536u) << "the output should need more than one buffer";
  writebytes(t.file("out.dat"), EARLIER);
  const std::vector<std::string> before = t.entries();
  // The limit makes the write fail on the first byte, inside the header,
  // inside the tables, at a buffer's end, and on the very last byte.
  for (const long long limit : {0LL, 1LL, 8LL, 11LL, 4096LL, 65536LL, (long long)full.size() - 1}) {
    const runresult r = runexe(args, exeoptions{.cwd = t.path, .filesizelimit = limit});
    EXPECT_EQ(r.status, 1) << "limit " << limit << " (above 128: ended by a signal)";
    EXPECT_TRUE(saysreason(lastline(r.out), "ERROR: can't write out.dat: ")) << "limit " << limit << ": " << r.out;
    EXPECT_EQ(readbytes(t.file("out.dat")), EARLIER) << "limit " << limit;
    EXPECT_EQ(t.entries(), before) << "limit " << limit;
  }
  // Room for exactly the file: it is written whole.
  const runresult r = runexe(args, exeoptions{.cwd = t.path, .filesizelimit = (long long)full.size()});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("All done!\n"));
  EXPECT_EQ(readbytes(t.file("out.dat")), full);
  writebytes(t.file("out.dat"), EARLIER);
  EXPECT_EQ(t.entries(), before);
}

TEST(Faults, OutputWhereNoFileCanBeMade) {
  faultfolder t;
  fs::create_directory(t.file("afolder"));
  writebytes(t.file("afolder/keep"), EARLIER);
  const std::vector<std::string> before = t.entries();
  // A name that is a folder's is turned down before anything is read: its
  // line is the only one.
  const struct {
    std::string outfile, what, line;
  } refused[] = {
      {"afolder", "an existing folder", "ERROR: won't write afolder: it is a folder; OUTFILE names the file to write\n"},
      {"afolder/", "a folder's name with a slash",
       "ERROR: won't write afolder/: a name ending in / is a folder's; OUTFILE names the file to write\n"},
      {"nofolder/", "a missing folder's name with a slash",
       "ERROR: won't write nofolder/: a name ending in / is a folder's; OUTFILE names the file to write\n"},
      {"", "an empty name", "ERROR: OUTFILE is empty; it names the file to write\n"},
  };
  for (const auto& c : refused) {
    const runresult r = runexe({"in.cbd", c.outfile, "0", "0", "360"}, exeoptions{.cwd = t.path});
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.out, c.line) << c.what;
    EXPECT_EQ(t.entries(), before) << c.what;
  }
  // Where the folder is missing or is no folder, the system says why when
  // the file is made: any reason, as long as the line names the file.
  const struct {
    std::string outfile, what;
  } failed[] = {
      {"nofolder/out.dat", "in a folder that does not exist"},
      {"in.cbd/out.dat", "on a path through a regular file"},
  };
  for (const auto& c : failed) {
    const runresult r = runexe({"in.cbd", c.outfile, "0", "0", "360"}, exeoptions{.cwd = t.path});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(saysreason(lastline(r.out), "ERROR: can't write " + c.outfile + ": ")) << c.what << ": " << r.out;
    EXPECT_EQ(r.out.find("All done"), std::string::npos) << c.what;
    EXPECT_EQ(t.entries(), before) << c.what;
  }
}

TEST(Faults, InputsThatAreFoldersOrMissing) {
  faultfolder t;
  fs::create_directory(t.file("afolder"));
  fs::create_directory(t.file("dir.cbd"));
  writebytes(t.file("list.txt"), {'i', 'n', '.', 'c', 'b', 'd', ' ', 'a', 'f', 'o', 'l', 'd', 'e', 'r'});
  writebytes(t.file("out.dat"), EARLIER);
  const std::vector<std::string> before = t.entries();
  const struct {
    std::string infile, line;
  } cases[] = {
      {"afolder", "Can't load afolder: Is a directory\n"},
      {"dir.cbd", "Can't load dir.cbd: Is a directory\n"},
      {"@afolder", "Can't load afolder: Is a directory\n"},
      {"@list.txt", "Can't load afolder (listed in list.txt): Is a directory\n"},
      {"@missing.txt", "Can't load missing.txt: No such file or directory\n"},
      {"missing.cbd", "Can't load missing.cbd: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const runresult r = runexe({c.infile, "out.dat", "0", "0", "360"}, exeoptions{.cwd = t.path});
    EXPECT_EQ(r.status, 1) << c.infile;
    EXPECT_EQ(r.out, c.line) << c.infile << ": the run ends before any file is read";
    EXPECT_EQ(t.entries(), before) << c.infile;
  }
  // A folder that a pattern matches is passed over.
  ASSERT_EQ(runexe({"in.cbd", "alone.dat", "0", "0", "360"}, exeoptions{.cwd = t.path}).status, 0);
  const runresult r = runexe({"*.cbd", "out.dat", "0", "0", "360"}, exeoptions{.cwd = t.path});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Loading CBD file: in.cbd\nFile has lonunits")) << r.out;
  EXPECT_EQ(r.out.find("dir.cbd"), std::string::npos) << r.out;
  EXPECT_EQ(readbytes(t.file("out.dat")), readbytes(t.file("alone.dat")));
}

TEST(Faults, DamagedInputsAreSkippedAndTheRestWritten) {
  faultfolder t;
  bytes cut = readbytes(t.file("in.cbd"));
  cut.resize(cut.size() - 5); // a download that stopped early
  writebytes(t.file("cut.cbd"), cut);
  // A file of another kind, and a KAVEL file cut short.
  writebytes(t.file("junk.dat"), {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(runexe({"in.cbd", "alone.dat", "0", "0", "65536"}, exeoptions{.cwd = t.path}).status, 0);
  bytes shortdat = readbytes(t.file("alone.dat"));
  shortdat.resize(shortdat.size() - 2);
  writebytes(t.file("short.dat"), shortdat);
  const std::string list = "cut.cbd\njunk.dat\nin.cbd\nshort.dat\n";
  writetext(t.file("list.txt"), list);
  writebytes(t.file("out.dat"), EARLIER);
  const runresult r = runexe({"@list.txt", "out.dat", "0", "0", "65536"}, exeoptions{.cwd = t.path});
  // Written, but not whole: a script can tell.
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.out.ends_with("All done!\n3 of 4 input files skipped: out.dat holds the other 1\n")) << r.out;
  for (const char* line : {"Loading CBD file: cut.cbd\nFile has lonunits:1296000.000000\nERROR: cut.cbd is damaged\n",
                           "Loading KAVEL file: junk.dat\nERROR: junk.dat is not a valid KAVEL file\n",
                           "Loading KAVEL file: short.dat\nFile has lonunits:65536.000000\n"
                           "ERROR: short.dat is not a valid KAVEL file\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_EQ(readbytes(t.file("out.dat")), readbytes(t.file("alone.dat")));
  for (const std::string& e : t.entries()) EXPECT_FALSE(e.starts_with("/.")) << "left behind: " << e;
}

TEST(Faults, MemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#else
  // A list file without end: its bytes fill the memory the run may have.
  faultfolder t;
  writebytes(t.file("out.dat"), EARLIER);
  const std::vector<std::string> before = t.entries();
  const runresult r =
      runexe({"@/dev/zero", "out.dat", "0", "0", "360"}, exeoptions{.cwd = t.path, .memorylimit = 512LL << 20});
  EXPECT_EQ(r.status, 1) << "(above 128: ended by a signal)";
  EXPECT_EQ(r.out, "Not enough memory\n");
  EXPECT_EQ(t.entries(), before);
#endif
}

// Permission bits, for a child that they bind (see permissionsapply).
class Permissions : public ::testing::Test {
protected:
  void SetUp() override {
    if (!permissionsapply())
      GTEST_SKIP() << "running as root without a way to become an ordinary user: permission bits do not apply";
  }
};

TEST_F(Permissions, InputsThatCannotBeRead) {
  faultfolder t;
  writebytes(t.file("locked.cbd"), readbytes(t.file("in.cbd")));
  writebytes(t.file("locked.dat"), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  writetext(t.file("locked.txt"), "in.cbd");
  writetext(t.file("names.txt"), "in.cbd locked.dat");
  fs::create_directory(t.file("closed"));
  writebytes(t.file("closed/x.cbd"), readbytes(t.file("in.cbd")));
  writebytes(t.file("out.dat"), EARLIER);
  const std::vector<std::string> before = t.entries();
  for (const char* f : {"locked.cbd", "locked.dat", "locked.txt"}) fs::permissions(t.file(f), fs::perms::none);
  fs::permissions(t.file("closed"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const struct {
    std::string infile, line;
  } cases[] = {
      {"locked.cbd", "Can't load locked.cbd: "},
      {"locked.dat", "Can't load locked.dat: "},
      {"@locked.txt", "Can't load locked.txt: "},
      {"closed/x.cbd", "Can't load closed/x.cbd: "}, // in a folder that may not be searched
      {"@names.txt", "Can't load locked.dat (listed in names.txt): "},
  };
  for (const auto& c : cases) {
    const runresult r = runexe({c.infile, "out.dat", "0", "0", "360"}, exeoptions{.cwd = t.path, .unprivileged = true});
    EXPECT_EQ(r.status, 1) << c.infile;
    EXPECT_TRUE(saysreason(lastline(r.out), c.line)) << c.infile << ": " << r.out;
    EXPECT_EQ(r.out.find("All done"), std::string::npos) << c.infile;
    EXPECT_EQ(readbytes(t.file("out.dat")), EARLIER) << c.infile;
  }
  fs::permissions(t.file("closed"), fs::perms::all);
  for (const char* f : {"locked.cbd", "locked.dat", "locked.txt"}) fs::permissions(t.file(f), fs::perms::owner_all);
  EXPECT_EQ(t.entries(), before);
}

TEST_F(Permissions, OutputFolderThatCannotBeWritten) {
  faultfolder t;
  fs::create_directory(t.file("ro"));
  writebytes(t.file("ro/out.dat"), EARLIER);
  const std::vector<std::string> before = t.entries();
  fs::permissions(t.file("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const runresult r = runexe({"in.cbd", "ro/out.dat", "0", "0", "360"}, exeoptions{.cwd = t.path, .unprivileged = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(saysreason(lastline(r.out), "ERROR: can't write ro/out.dat: ")) << r.out;
  EXPECT_EQ(readbytes(t.file("ro/out.dat")), EARLIER);
  EXPECT_EQ(t.entries(), before);
  // The same child writes where it may: the failure above was the folder's.
  const runresult ok = runexe({"in.cbd", "out.dat", "0", "0", "360"}, exeoptions{.cwd = t.path, .unprivileged = true});
  EXPECT_EQ(ok.status, 0) << ok.out;
  fs::permissions(t.file("ro"), fs::perms::all);
}

} // namespace
