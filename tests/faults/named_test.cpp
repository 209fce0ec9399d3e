// What the user names, through the real executables: an OUTFILE that is a
// link, a device, a FIFO, a folder or standard output, and inputs that are
// FIFOs, that differ only in letter case, that hold a backslash, or that
// are maps of another form. Each case: the exit status, the lines, where
// the bytes went, and that nothing else in the folder changed.

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "support/harness.h"
#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

const bytes EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

const std::vector<std::string> SETTINGS = {"0", "0", "360"};

// A folder with a small map in it, in.cbd, and the file that a run writes
// from it by name (ref.dat) and what that run prints.
struct namedfolder : tempdir {
  bytes ref;
  std::string said;
  namedfolder() {
    writebytes(file("in.cbd"), cbdfile(strings{pts({{3600, 3600}, {36000, 7200}, {72000, -3600}}),
                                               pts({{-7200, 100}, {-7000, 300}})},
                                       {}));
    const runresult r = quarlen("ref.dat");
    EXPECT_EQ(r.status, 0) << r.out;
    ref = readbytes(file("ref.dat"));
    said = r.out;
    fs::remove(file("ref.dat"));
  }
  runresult quarlen(const std::string& outfile, const std::string& infile = "in.cbd") const {
    std::vector<std::string> args = {infile, outfile};
    args.insert(args.end(), SETTINGS.begin(), SETTINGS.end());
    return runexe(args, exeoptions{.cwd = path});
  }
  // A program run by the shell, with its standard error in err.txt.
  runresult witherr(const std::string& exe, const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" 2>err.txt", exe};
    all.insert(all.end(), args.begin(), args.end());
    return runexe(all, exeoptions{.cwd = path, .exe = "/bin/sh"});
  }
  bool islink(const std::string& name) const { return fs::is_symlink(fs::symlink_status(file(name))); }
};

// Reads a FIFO to its end in a thread, as the other end of a pipe would.
struct fiforeader {
  std::string path;
  bytes got;
  std::atomic<bool> done{false};
  std::thread reader;
  explicit fiforeader(const std::string& p) : path(p), reader([this] {
    got = readbytes(path);
    done = true;
  }) {}
  // Once the writer is done: a program that never opened the FIFO leaves
  // the reader waiting for a writer, which an open and close releases.
  bytes wait() {
    while (!done) {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        break;
      }
      usleep(10000); // the reader has not opened its end yet
    }
    reader.join();
    return got;
  }
};

TEST(NamedOutputs, LinksKeepBeingLinks) {
  const struct {
    std::string what;
    std::vector<std::pair<std::string, std::string>> links; // link, what it points to
    std::string outfile, written;                             // OUTFILE, and the file that gets the map
  } cases[] = {
      {"a link beside its file", {{"link.dat", "c2.dat"}}, "link.dat", "c2.dat"},
      {"a link into another folder", {{"link.dat", "sub/c2.dat"}}, "link.dat", "sub/c2.dat"},
      {"a link from another folder, relative to it", {{"sub/link.dat", "../c2.dat"}}, "sub/link.dat", "c2.dat"},
      {"a chain of two links", {{"first.dat", "second.dat"}, {"second.dat", "sub/c2.dat"}}, "first.dat", "sub/c2.dat"},
      {"a dangling link: the file it names is made", {{"dang.dat", "sub/made.dat"}}, "dang.dat", "sub/made.dat"},
  };
  for (const auto& c : cases) {
    namedfolder t;
    fs::create_directory(t.file("sub"));
    if (c.written != "sub/made.dat") writebytes(t.file(c.written), EARLIER);
    for (const auto& [link, to] : c.links) fs::create_symlink(to, t.file(link));
    std::vector<std::string> before = folderlist(t.path), beforesub = folderlist(t.file("sub"));
    const runresult r = t.quarlen(c.outfile);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.out;
    EXPECT_EQ(r.out, t.said) << c.what;
    EXPECT_EQ(readbytes(t.file(c.written)), t.ref) << c.what;
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(t.islink(link)) << c.what << ": " << link;
      EXPECT_EQ(fs::read_symlink(t.file(link)).string(), to) << c.what;
    }
    // Nothing else: no temporary file beside the link or the file.
    if (c.written == "sub/made.dat") beforesub.push_back("made.dat");
    EXPECT_EQ(folderlist(t.path), before) << c.what;
    EXPECT_EQ(folderlist(t.file("sub")), beforesub) << c.what;
  }
}

TEST(NamedOutputs, FoldersAreTurnedDownBeforeAnythingIsRead) {
  namedfolder t;
  fs::create_directory(t.file("sub"));
  fs::create_symlink("sub", t.file("tosub"));
  fs::create_symlink("nothere/", t.file("tofoldername"));
  const std::vector<std::string> before = folderlist(t.path);
  const struct {
    std::string outfile, why;
  } cases[] = {
      {"sub", "it is a folder"},
      {"sub/", "a name ending in / is a folder's"},
      {"tosub", "it is a folder"}, // a link to a folder counts as the folder
      {"tosub/", "a name ending in / is a folder's"},
      {"tofoldername", "it is a link to a folder's name"},
  };
  for (const auto& c : cases) {
    const runresult r = t.quarlen(c.outfile);
    EXPECT_EQ(r.status, 2) << c.outfile;
    EXPECT_EQ(r.out, "ERROR: won't write " + c.outfile + ": " + c.why + "; OUTFILE names the file to write\n");
    EXPECT_EQ(folderlist(t.path), before) << c.outfile;
    EXPECT_TRUE(folderlist(t.file("sub")).empty()) << c.outfile;
  }
  // The export tool alike, for the forms it writes itself.
  fs::create_directory(t.file("sub.txt"));
  for (const std::string out : {"sub.txt", "sub.txt/"}) {
    const runresult r = runexe({"in.cbd", out}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE});
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(t.file("sub.txt")));
    EXPECT_TRUE(folderlist(t.file("sub.txt")).empty());
  }
}

TEST(NamedOutputs, DevicesAndPipesAreWrittenStraightInto) {
  namedfolder t;
  // A FIFO, read by another end.
  ASSERT_EQ(mkfifo(t.file("pipe.dat").c_str(), 0644), 0);
  std::vector<std::string> before = folderlist(t.path);
  {
    fiforeader other(t.file("pipe.dat"));
    const runresult r = t.quarlen("pipe.dat");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, t.said);
    EXPECT_EQ(other.wait(), t.ref);
  }
  struct stat st;
  ASSERT_EQ(stat(t.file("pipe.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(folderlist(t.path), before);

  // /dev/null takes the map and stays what it is.
  const runresult r = t.quarlen("/dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, t.said);
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(folderlist(t.path), before);

  // The export tool's own forms alike.
  ASSERT_EQ(runexe({"in.cbd", "ref.txt"}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE}).status, 0);
  ASSERT_EQ(mkfifo(t.file("pipe.txt").c_str(), 0644), 0);
  before = folderlist(t.path);
  fiforeader other(t.file("pipe.txt"));
  const runresult e = runexe({"in.cbd", "pipe.txt"}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE});
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(other.wait(), readbytes(t.file("ref.txt")));
  ASSERT_EQ(stat(t.file("pipe.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(folderlist(t.path), before);
}

TEST(NamedOutputs, ADeviceMadeForTheTest) {
  namedfolder t;
  if (mknod(t.file("mynull").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device can be made here (it needs root with the right to make devices)";
  // Root may make a device that cannot be opened: on a file system mounted
  // nodev (a /tmp on tmpfs, often), or where a container's rules forbid it.
  const int fd = open(t.file("mynull").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "a device made here cannot be opened (a file system mounted nodev, or a container's rules)";
  close(fd);
  const runresult r = t.quarlen("mynull");
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(stat(t.file("mynull").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a regular file";
  EXPECT_EQ(folderlist(t.path), (std::vector<std::string>{"in.cbd", "mynull"}));
  // A block device is no place for a map. The numbers are of no driver,
  // so that even a write that went wrong would reach no disk.
  ASSERT_EQ(mknod(t.file("disk").c_str(), S_IFBLK | 0600, makedev(240, 7)), 0);
  const runresult b = t.quarlen("disk");
  EXPECT_EQ(b.status, 2);
  EXPECT_EQ(b.out, "ERROR: won't write disk: it is a block device; OUTFILE names the file to write\n");
  ASSERT_EQ(stat(t.file("disk").c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
  EXPECT_EQ(folderlist(t.path), (std::vector<std::string>{"disk", "in.cbd", "mynull"}));
}

TEST(NamedOutputs, StandardOutputHoldsTheFileAlone) {
  namedfolder t;
  // "-", and /dev/stdout where standard output is a pipe: the stream is
  // the file, and the lines go to standard error unchanged.
  for (const std::string out : {"-", "/dev/stdout"}) {
    std::vector<std::string> args = {"in.cbd", out};
    args.insert(args.end(), SETTINGS.begin(), SETTINGS.end());
    const runresult r = t.witherr(QUARLEN_EXE, args);
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_EQ(bytes(r.out.begin(), r.out.end()), t.ref) << out;
    EXPECT_EQ(readtext(t.file("err.txt")), t.said) << out;
    EXPECT_EQ(folderlist(t.path), (std::vector<std::string>{"err.txt", "in.cbd"})) << out;
  }
  // A failure's line goes there too.
  const runresult r = t.witherr(QUARLEN_EXE, {"missing.cbd", "-", "0", "0", "360"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(saysreason(readtext(t.file("err.txt")), "Can't load missing.cbd: "));
  // The export tool takes its form from OUTFILE's ending, which "-" has
  // not.
  const runresult e = runexe({"in.cbd", "-"}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE});
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.out, "ERROR: quarlen-export can't write to standard output (-): the form comes from OUTFILE's ending\n");
}

TEST(NamedInputs, FifosAreTurnedDownAtOnce) {
  namedfolder t;
  ASSERT_EQ(mkfifo(t.file("f.dat").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(t.file("f.cbd").c_str(), 0644), 0);
  writetext(t.file("list.txt"), "in.cbd f.dat\n");
  const std::vector<std::string> before = folderlist(t.path);
  // No writer ever opens them: a program that opened one would wait for
  // ever.
  const struct {
    std::string exe;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {QUARLEN_EXE, {"f.dat", "o.dat", "0", "0", "360"}, "Can't load f.dat: not a regular file\n"},
      {QUARLEN_EXE, {"f.cbd", "o.dat", "0", "0", "360"}, "Can't load f.cbd: not a regular file\n"},
      {QUARLEN_EXE, {"@list.txt", "o.dat", "0", "0", "360"}, "Can't load f.dat (listed in list.txt): not a regular file\n"},
      {QUARLEN_EXPORT_EXE, {"f.dat", "o.txt"}, "Can't load f.dat: not a regular file\n"},
      {QUARLEN_EXPORT_EXE, {"f.cbd", "o.geojson"}, "Can't load f.cbd: not a regular file\n"},
      {QUARLEN_EXPORT_EXE, {"in.cbd", "f.dat", "o.svg"}, "Can't load f.dat: not a regular file\n"},
  };
  for (const auto& c : cases) {
    const runresult r = runexe(c.args, exeoptions{.cwd = t.path, .exe = c.exe});
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(lastline(r.out), c.line) << r.out;
    EXPECT_EQ(folderlist(t.path), before) << c.args[0];
  }
}

// Two maps that tell apart which was read.
const strings ONE = {pts({{3600, 3600}, {7200, 7200}})};
const strings TWO = {pts({{-3600, 3600}, {-7200, 7200}}), pts({{0, 0}, {100, 100}})};

TEST(NamedInputs, ANameThatExistsIsThatFileAlone) {
  namedfolder t;
  writebytes(t.file("europe-borders.cbd"), cbdfile(ONE, {}));
  writebytes(t.file("EUROPE-BORDERS.CBD"), cbdfile(TWO, {}));
  fs::create_directory(t.file("we"));
  writebytes(t.file("we\\ird.cbd"), cbdfile(ONE, {}));
  writebytes(t.file("we/ird.cbd"), cbdfile(TWO, {}));
  const struct {
    std::string infile;
    std::vector<std::string> read; // the names read, in order
  } cases[] = {
      {"europe-borders.cbd", {"europe-borders.cbd"}},
      {"EUROPE-BORDERS.CBD", {"EUROPE-BORDERS.CBD"}},
      // Not there as given: the search, which finds both.
      {"Europe-Borders.cbd", {"EUROPE-BORDERS.CBD", "europe-borders.cbd"}},
      {"europe-*.cbd", {"EUROPE-BORDERS.CBD", "europe-borders.cbd"}},
      // A backslash in a name that exists is part of the name.
      {"we\\ird.cbd", {"we\\ird.cbd"}},
      {"we\\IRD.CBD", {"we/ird.cbd"}},
  };
  for (const auto& c : cases) {
    const runresult r = t.quarlen("o.dat", c.infile);
    EXPECT_EQ(r.status, 0) << c.infile << ": " << r.out;
    std::string loaded;
    for (const std::string& name : c.read) loaded += "Loading CBD file: " + name + "\n";
    std::string got;
    for (size_t at = r.out.find("Loading"); at != std::string::npos; at = r.out.find("Loading", at + 1))
      got += r.out.substr(at, r.out.find('\n', at) + 1 - at);
    EXPECT_EQ(got, loaded) << c.infile;
  }
}

TEST(NamedInputs, MapsOfOtherFormsNameTheImporter) {
  namedfolder t;
  const std::string hint = ": quarlen-import converts it to CBD)\n";
  const struct {
    std::string name, content, form;
  } cases[] = {
      {"a.geojson", "{\"type\": \"FeatureCollection\", \"features\": []}", "GeoJSON"},
      {"a.json", "  {\"type\":\"Feature\"}", "GeoJSON"},
      {"a.topojson", "{\"type\":\"Topology\",\"objects\":{}}", "TopoJSON"},
      {"a.shp", std::string("\x00\x00\x27\x0a\x00\x00", 6), "a Shapefile"},
      {"a.dbf", "\x03 not much", "a Shapefile"},
      {"a.gpkg", std::string("SQLite format 3\0 and more", 25), "a GeoPackage"},
      {"a.fgb", "fgb\x03\x66gb\x01", "FlatGeobuf"},
      {"geo.dat", "{\"type\":\"FeatureCollection\"}", "GeoJSON"}, // by its bytes
  };
  for (const auto& c : cases) {
    writetext(t.file(c.name), c.content);
    const std::string line = "ERROR: " + c.name + " is not a valid KAVEL file (it looks like " + c.form + hint;
    const runresult q = t.quarlen("o.dat", c.name);
    EXPECT_EQ(q.status, 1) << c.name;
    EXPECT_NE(q.out.find(line), std::string::npos) << q.out;
    const runresult e = runexe({c.name, "o.txt"}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE});
    EXPECT_EQ(e.status, 1) << c.name;
    EXPECT_NE(e.out.find(line), std::string::npos) << e.out;
  }
  // A damaged KAVEL file is only that.
  writebytes(t.file("bad.dat"), {'P', 'K', 3, 4});
  const runresult r = t.quarlen("o.dat", "bad.dat");
  EXPECT_NE(r.out.find("ERROR: bad.dat is not a valid KAVEL file\n"), std::string::npos) << r.out;
}

TEST(NamedInputs, ExportOfTooManyPointsNamesNoOptionItLacks) {
  namedfolder t;
  // More points than any KAVEL file holds, in long strings of small steps.
  strings big(129);
  for (auto& s : big) {
    s.reserve(32768);
    for (int32_t i = 0; i < 32768; i++) s.push_back({i % 2000, (i / 2000) * 10});
  }
  writebytes(t.file("big.cbd"), cbdfile(big, {}));
  const runresult r = runexe({"big.cbd", "big.txt"}, exeoptions{.cwd = t.path, .exe = QUARLEN_EXPORT_EXE});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lastline(r.out),
            "ERROR: more than 4194304 points: quarlen-export shows no more; quarlen can simplify the file into fewer\n");
  EXPECT_EQ(r.out.find("TOLERANCE"), std::string::npos);
  EXPECT_EQ(r.out.find("MAXDIST"), std::string::npos);
  EXPECT_FALSE(fs::exists(t.file("big.txt")));
}

} // namespace
