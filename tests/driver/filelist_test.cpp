/*
 * Builds file lists from infile arguments and checks what is stored, what is printed and whether
 * the run is ended. Most tests go through buildlist, which clears the shared name count, calls
 * makefilelist under a message capture and copies the stored names out of the program's table. The
 * fixture makes a temporary folder the current one, so a test can create files and then name them
 * relatively. The last tests make whole runs, to show that a list that fails stops the run before
 * a file is loaded and that list order decides the bytes written.
 */
#include "driver/filelist.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"
#include "support/cbdwriter.h"
#include "support/harness.h"
#include "support/runner.h"

namespace {

// What building the list from one infile gave.
struct built {
  // Starts as NOTENDED and is overwritten with what endstatus returns, so a test can tell a list
  // that was built from one that stopped the run part way.
  int status = NOTENDED; // the run's exit status if the list ended it
  std::string out;       // what it printed
  std::vector<std::string> names;
};

// Runs makefilelist inside endstatus, so a fatal line comes back as a status and the test goes on.
// The names are gathered in either case, which lets a test see what was stored before the failure.
// With no outfile given, a null pointer is passed on.
built buildlist(const std::string& infile, const char* outfile = nullptr) {
  built b;
  msgcapture messages;
  // The count is global and outlives a test. Without this, a list that fails before it stores a
  // name could seem to hold the names of the build before it.
  numfiles = 0;
  b.status = endstatus([&] { makefilelist(infile.c_str(), outfile); });
  messages.end();
  b.out = messages.text();
  // Copied into strings, because the next build writes to the same table and a test may hold two
  // results at once.
  for (int32_t i = 0; i < numfiles; i++) b.names.push_back(filenames[i]);
  return b;
}

using names = std::vector<std::string>;

// One byte is enough, as tests that use this helper build lists and do not load the files.
void touch(const std::string& path) { writebytes(path, {0}); }

// Each test works in a fresh folder that is also the current one, so the
// relative names are the ones a user would type.
class FileList : public ::testing::Test {
protected:
  tempdir t;
  std::string old;
  void SetUp() override {
    // Kept as an absolute path, since it has to be valid for the way back from another folder.
    old = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(t.path.c_str()), 0);
  }
  // The members are destroyed after TearDown, so the process has left the folder by the time t
  // goes.
  void TearDown() override { ASSERT_EQ(chdir(old.c_str()), 0); }
  // Makes one level per call, so a parent has to be made before its child. A failed ASSERT here
  // returns from this helper alone: the test is marked as failed but carries on.
  void folder(const std::string& name) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0); }
};

TEST_F(FileList, FolderAndWildcard) {
  folder("maps");
  folder("europe");
  for (const char* n : {"maps/b.cbd", "maps/a.cbd", "maps/c.dat", "europe/brd.cbd", "europe/BRX.CBD",
                        "europe/bridge.cbd", "europe/br.cbd"})
    touch(n);
  const struct {
    std::string infile;
    names want;
  } cases[] = {
      {"maps/*.cbd", {"maps/a.cbd", "maps/b.cbd"}},
      {"maps/*", {"maps/a.cbd", "maps/b.cbd", "maps/c.dat"}},
      {"europe/b??.CBD", {"europe/brd.cbd", "europe/BRX.CBD"}},
      {t.path + "/maps/?.cbd", {t.path + "/maps/a.cbd", t.path + "/maps/b.cbd"}},
      {"./maps/../maps/a*", {"./maps/../maps/a.cbd"}},
      {"maps/c.dat", {"maps/c.dat"}},
  };
  // A list that is built without trouble prints nothing, so the output is compared with an empty
  // string too.
  for (const auto& c : cases) {
    const built b = buildlist(c.infile);
    EXPECT_EQ(b.names, c.want) << c.infile;
    EXPECT_EQ(b.status, NOTENDED) << c.infile;
    EXPECT_EQ(b.out, "") << c.infile;
  }
}

TEST_F(FileList, BackslashSeparatesFoldersToo) {
  folder("maps");
  folder("maps/deep");
  touch("maps/a.cbd");
  touch("maps/b.cbd");
  touch("maps/deep/c.cbd");
  // The absolute path of the test folder with each slash turned round, so that its first character
  // is a backslash.
  std::string winpath = t.path;
  for (char& ch : winpath)
    if (ch == '/') ch = '\\';
  // In the stored names the backslashes have become slashes, also where an infile mixes both
  // kinds: maps\deep/c.cbd gives maps/deep/c.cbd.
  const struct {
    std::string infile;
    names want;
  } cases[] = {
      {"maps\\*.cbd", {"maps/a.cbd", "maps/b.cbd"}},
      {"maps\\A.CBD", {"maps/a.cbd"}},
      {"maps/deep\\*", {"maps/deep/c.cbd"}},
      {"maps\\deep/c.cbd", {"maps/deep/c.cbd"}},
      {".\\maps\\b.cbd", {"./maps/b.cbd"}},
      // A leading backslash is the root folder.
      {winpath + "\\maps\\deep\\*.cbd", {t.path + "/maps/deep/c.cbd"}},
  };
  for (const auto& c : cases) {
    const built b = buildlist(c.infile);
    EXPECT_EQ(b.names, c.want) << c.infile;
    EXPECT_EQ(b.status, NOTENDED) << c.infile;
  }
}

TEST_F(FileList, CaseIgnoredInTheNameOnly) {
  folder("maps");
  for (const char* n : {"maps/Alpha.CBD", "maps/beta.cbd", "maps/GAMMA.Cbd", "maps/twin.cbd", "maps/TWIN.cbd"})
    touch(n);
  // In maps/?A* the second letter has to be an A in either case, which GAMMA.Cbd has and Alpha,
  // beta and twin have not. Of the twins, TWIN.cbd comes first: they are equal without case, and
  // "T" is the lower byte.
  const struct {
    std::string infile;
    names want;
  } cases[] = {
      {"maps/*.cbd", {"maps/Alpha.CBD", "maps/beta.cbd", "maps/GAMMA.Cbd", "maps/TWIN.cbd", "maps/twin.cbd"}},
      {"maps/?A*", {"maps/GAMMA.Cbd"}},
      // A plain name is searched too: it is stored as spelled on disk, and
      // on a folder that tells case apart it finds every spelling.
      {"maps/alpha.cbd", {"maps/Alpha.CBD"}},
      {"maps/BETA.CBD", {"maps/beta.cbd"}},
      {"maps/Twin.CBD", {"maps/TWIN.cbd", "maps/twin.cbd"}},
      // The folder is not matched without case.
      {"MAPS/*.cbd", {}},
  };
  // Compares the names alone; the lines printed for a folder that is not there are checked in
  // FailureLines.
  for (const auto& c : cases) EXPECT_EQ(buildlist(c.infile).names, c.want) << c.infile;
}

TEST_F(FileList, SortedByNameIgnoringCase) {
  // Made in an order unlike the sorted one; "_" sorts before letters once
  // case is ignored, and a tie in case goes to the byte order.
  for (const char* n : {"b.cbd", "C.cbd", "a.cbd", "_x.cbd", "A.cbd", "a10.cbd", "a9.cbd"}) touch(n);
  // Names are compared character by character and not as numbers: a10 comes before a9 because "1"
  // is below "9", and a.cbd before both because "." is below the digits. The "_" lies between
  // upper and lower case in ASCII, so its place at the front shows that letters are compared in
  // lower case.
  EXPECT_EQ(buildlist("*.cbd").names,
            (names{"_x.cbd", "A.cbd", "a.cbd", "a10.cbd", "a9.cbd", "b.cbd", "C.cbd"}));
}

TEST_F(FileList, HiddenEntriesAndFoldersSkipped) {
  touch("x.cbd");
  touch(".y.cbd");
  folder("sub.cbd");
  folder("sub");
  touch("sub/z.cbd");
  // Three links that differ in their target: a file, a folder and nothing. An entry is judged by
  // what the link leads to, so a wildcard takes the first and leaves out the other two.
  ASSERT_EQ(symlink("x.cbd", "link.cbd"), 0);
  ASSERT_EQ(symlink("sub", "sublink.cbd"), 0);
  ASSERT_EQ(symlink("gone.cbd", "dangling.cbd"), 0);
  // Entries that a wildcard leaves out are dropped without a line, and the files inside sub are
  // not reached, so the search does not go down into folders.
  EXPECT_EQ(buildlist("*").names, (names{"link.cbd", "x.cbd"}));
  EXPECT_EQ(buildlist("*.cbd").names, (names{"link.cbd", "x.cbd"}));
  EXPECT_EQ(buildlist("sub/*").names, (names{"sub/z.cbd"}));
  // The ".." stays in the stored names; the path is not shortened.
  EXPECT_EQ(buildlist("sub/../*").names, (names{"sub/../link.cbd", "sub/../x.cbd"}));
  // Named outright, a hidden file or a folder is not there.
  const struct {
    const char* name;
    const char* why;
  } cases[] = {{".y.cbd", "a hidden file is never read"}, {"sub.cbd", "Is a directory"},
               {"sub", "Is a directory"},                {"sublink.cbd", "Is a directory"},
               {"dangling.cbd", "No such file or directory"}, {".", "Is a directory"},
               {"..", "Is a directory"}};
  // The wildcards above left these entries out quietly, but asking for one by name ends the run
  // with the reason. The names "." and ".." start with a dot too, yet are reported as folders and
  // not as hidden files.
  for (const auto& c : cases) {
    const built b = buildlist(c.name);
    EXPECT_EQ(b.names, names{}) << c.name;
    EXPECT_EQ(b.out, std::string("Can't load ") + c.name + ": " + c.why + "\n");
    EXPECT_EQ(b.status, EXIT_FAILED) << c.name;
  }
}

TEST_F(FileList, ListFileOfNamesAndPatterns) {
  folder("maps");
  for (const char* n : {"maps/a.cbd", "maps/b.cbd", "one.cbd", "Two.dat"}) touch(n);
  // Mixes the separators on purpose: leading blanks, a tab between items, CR LF, an empty line, a
  // plain LF, and a last name with no line end after it.
  writetext("list.txt", "  one.cbd\r\nmaps\\*.cbd\ttwo.DAT \r\n\r\n\t maps/b.cbd\r\n*.none\n" + t.path + "/one.cbd");
  const built b = buildlist("@list.txt");
  // Items keep the order of the list, and a wildcard's matches stand sorted in its place. Thus
  // maps/b.cbd appears twice, once through the pattern and once by name, and two.DAT is stored
  // with the spelling on disk.
  EXPECT_EQ(b.names,
            (names{"one.cbd", "maps/a.cbd", "maps/b.cbd", "Two.dat", "maps/b.cbd", t.path + "/one.cbd"}));
  EXPECT_EQ(b.out, "No file matches *.none (listed in list.txt)\n");
  EXPECT_EQ(b.status, NOTENDED);

  // The list's own name is opened as given, not searched.
  writetext("LIST2.TXT", "one.cbd");
  EXPECT_EQ(buildlist("@" + t.path + "/LIST2.TXT").names, names{"one.cbd"});
  // LIST2.TXT exists, so a search without case would have found it. In the next check the "*" is
  // likewise an ordinary character of the list's name.
  EXPECT_EQ(buildlist("@list2.txt").out, "Can't load list2.txt: No such file or directory\n");
  EXPECT_EQ(buildlist("@*.TXT").out, "Can't load *.TXT: No such file or directory\n");

  writetext("empty.txt", " \r\n\t ");
  // A list of nothing but separators gets a line but does not end the run here, unlike a list that
  // can't be opened.
  const built e = buildlist("@empty.txt");
  EXPECT_EQ(e.names, names{});
  EXPECT_EQ(e.out, "No file is listed in empty.txt\n");
  EXPECT_EQ(e.status, NOTENDED);
}

TEST_F(FileList, WhichBytesSeparateItems) {
  touch("x.cbd");
  touch("y.cbd");
  // Samples from both ranges that separate items: 0x00 to 0x20, and 0x80 upwards. Each byte also
  // stands after the last name, where it must not yield an empty item.
  for (int sep : {0x00, 0x01, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1F, 0x20, 0x80, 0xA0, 0xC3, 0xFF}) {
    std::vector<uint8_t> list = {'x', '.', 'c', 'b', 'd', uint8_t(sep), 'y', '.', 'c', 'b', 'd', uint8_t(sep)};
    writebytes("list.txt", list);
    EXPECT_EQ(buildlist("@list.txt").names, (names{"x.cbd", "y.cbd"})) << "byte " << sep;
  }
  // 0x21 and 0x7F are the ends of the range that stays in an item.
  for (int inner : {0x21, 0x7F}) {
    // Makes one name such as x.cbd!y.cbd. Both x.cbd and y.cbd exist from above, so a wrong cut
    // would show up as two names in the list.
    const std::string name = std::string("x.cbd") + char(inner) + "y.cbd";
    touch(name);
    writetext("list.txt", "\t" + name + "\r\n");
    EXPECT_EQ(buildlist("@list.txt").names, names{name}) << "byte " << inner;
  }
  // A name holding a byte 0x80 or more cannot be listed whole: it is cut
  // there into two names.
  touch("caf\xc3\xa9.cbd");
  // The two bytes 0xC3 and 0xA9 leave the items "caf" and ".cbd". The first is not found and ends
  // the run, so no line about the second is printed.
  writetext("list.txt", "caf\xc3\xa9.cbd");
  const built b = buildlist("@list.txt");
  EXPECT_EQ(b.out, "Can't load caf (listed in list.txt): No such file or directory\n");
  EXPECT_EQ(b.status, EXIT_FAILED);
  // The same cut with a name on either side that does exist: nothing is reported, and the list
  // holds two files.
  writetext("list.txt", "x.cbd\xe9y.cbd");
  EXPECT_EQ(buildlist("@list.txt").names, (names{"x.cbd", "y.cbd"}));
}

TEST_F(FileList, LongListReadWhole) {
  // Names well past the first 8192 bytes, one of them across that mark.
  folder("m");
  std::string text;
  names want;
  int i = 0;
  // An item takes at most 12 bytes here, as in "m/f123.cbd" with its CR LF, so the text ends below
  // 8112 bytes and the padding to 8180 below can't be negative.
  while (text.size() < 8100) {
    const std::string n = "m/f" + std::to_string(i++) + ".cbd";
    touch(n);
    text += n + "\r\n";
    want.push_back(n);
  }
  // Blanks are separators, so the padding adds no item. It puts the next name, 31 bytes long, at
  // offset 8180, and so across offset 8192.
  text.append(8180 - text.size(), ' ');
  const std::string across = "m/across-the-8192-byte-mark.cbd";
  touch(across);
  text += across + "\n";
  want.push_back(across);
  // Lists files again that the first loop made, which puts many more items after the mark without
  // creating more files.
  for (int k = 0; k < 300; k++) {
    text += "m/f" + std::to_string(k) + ".cbd ";
    want.push_back("m/f" + std::to_string(k) + ".cbd");
  }
  writetext("long.txt", text);
  const built b = buildlist("@long.txt");
  EXPECT_EQ(b.names, want);
  EXPECT_EQ(b.out, "");
}

TEST_F(FileList, AtItemIsAPatternNotAList) {
  touch("x.cbd");
  writetext("@inner.txt", "x.cbd");
  // The same file is reached as a plain name and through a pattern that starts with "@". Had the
  // "@" opened a list, x.cbd would be in the result.
  writetext("outer.txt", "@inner.txt @*.txt");
  EXPECT_EQ(buildlist("@outer.txt").names, (names{"@inner.txt", "@inner.txt"}));
  // Here x.cbd exists but @x.cbd does not, so the failure shows that the "@" is kept as part of
  // the name.
  writetext("outer.txt", "@x.cbd");
  const built b = buildlist("@outer.txt");
  EXPECT_EQ(b.out, "Can't load @x.cbd (listed in outer.txt): No such file or directory\n");
  EXPECT_EQ(b.status, EXIT_FAILED);
}

TEST_F(FileList, PatternPassesOverOutfileWhateverItsName) {
  folder("maps");
  for (const char* n : {"a.dat", "m.dat", "maps/x.dat"}) touch(n);
  // A second name for the same file. Patterns have to pass over it as well, so comparing the
  // spelling of the names would not be enough.
  ASSERT_EQ(symlink("m.dat", "link.dat"), 0);
  writetext("list.txt", "*.dat m.dat");
  // Has to be a variable that outlives the table below, which keeps a bare pointer to its
  // characters.
  const std::string abs = t.path + "/m.dat";
  // With ./m* the folder maps matches too, but as a folder it is dropped without a line. With
  // new.dat, which does not exist yet, nothing is passed over. In list.txt the pattern skips
  // m.dat, and the plain name after it stores m.dat all the same.
  const struct {
    std::string infile;
    const char* outfile;
    names stored;
    std::string out;
  } cases[] = {
      {"*.dat", "m.dat", {"a.dat"}, "Passing over link.dat: it is OUTFILE\nPassing over m.dat: it is OUTFILE\n"},
      {"*.dat", abs.c_str(), {"a.dat"}, "Passing over link.dat: it is OUTFILE\nPassing over m.dat: it is OUTFILE\n"},
      {"./m*", "./maps/../m.dat", {}, "Passing over ./m.dat: it is OUTFILE\n"},
      {"maps/*", "m.dat", {"maps/x.dat"}, ""},
      {"*.dat", "new.dat", {"a.dat", "link.dat", "m.dat"}, ""},
      // Named outright, OUTFILE is read: re-compressing in place.
      {"m.dat", "m.dat", {"m.dat"}, ""},
      {"@list.txt", "link.dat", {"a.dat", "m.dat"},
       "Passing over link.dat (listed in list.txt): it is OUTFILE\nPassing over m.dat (listed in list.txt): it is OUTFILE\n"},
  };
  for (const auto& c : cases) {
    const built b = buildlist(c.infile, c.outfile);
    EXPECT_EQ(b.names, c.stored) << c.infile << " " << c.outfile;
    EXPECT_EQ(b.out, c.out) << c.infile << " " << c.outfile;
  }
}

TEST_F(FileList, DuplicatesKept) {
  touch("x.cbd");
  touch("y.cbd");
  // Four items give five names: x.cbd, X.CBD stored as x.cbd, the pattern's x.cbd and y.cbd, and
  // x.cbd once more.
  writetext("list.txt", "x.cbd X.CBD *.cbd x.cbd");
  EXPECT_EQ(buildlist("@list.txt").names, (names{"x.cbd", "x.cbd", "x.cbd", "y.cbd", "x.cbd"}));
}

TEST_F(FileList, FourThousandNinetySixNames) {
  folder("many");
  for (int i = 0; i < MAXFILES; i++) touch("many/" + std::to_string(i));
  touch("one.cbd");
  // Exactly as many names as the table holds must still pass without a line.
  const built full = buildlist("many/*");
  EXPECT_EQ(full.status, NOTENDED);
  EXPECT_EQ(full.out, "");
  ASSERT_EQ(full.names.size(), size_t(MAXFILES));
  // The files are named 0 to 4095 but sorted as text, so 999 comes last, after 4095.
  EXPECT_EQ(full.names.front(), "many/0");
  EXPECT_EQ(full.names.back(), "many/999");

  const std::string fatal = "FATAL ERROR: TOO MANY FILES SELECTED! (MAX is 4096)\n";
  // One name too many, met once as a plain name after a full wildcard and once inside a wildcard's
  // matches. Both times the table stays full and the surplus name is not stored.
  for (const char* list : {"many/* one.cbd", "one.cbd many/*"}) {
    writetext("list.txt", list);
    const built over = buildlist("@list.txt");
    EXPECT_EQ(over.out, fatal) << list;
    EXPECT_EQ(over.status, EXIT_FAILED) << list;
    EXPECT_EQ(over.names.size(), size_t(MAXFILES)) << list;
  }
  // One name listed 4097 times: duplicates count like any other name.
  std::string text;
  // The "<=" is meant: it gives MAXFILES + 1 lines.
  for (int i = 0; i <= MAXFILES; i++) text += "one.cbd\n";
  writetext("list.txt", text);
  const built over = buildlist("@list.txt");
  EXPECT_EQ(over.out, fatal);
  EXPECT_EQ(over.names.size(), size_t(MAXFILES));
}

TEST_F(FileList, FailureLines) {
  folder("maps");
  touch("maps/a.cbd");
  // The missing name stands in the middle: the name before it remains stored, and the one after it
  // is not reached.
  writetext("list.txt", "maps/a.cbd maps/missing.cbd maps/a.cbd");
  writetext("wild.txt", "maps/*.none maps/a.cbd");
  const std::string none = ": No such file or directory\n";
  // A plain name is reported as it was typed, with its backslash, while the line about a folder
  // that can't be searched shows a slash. A bare "@" gives an empty list name, hence the blank
  // before the colon.
  const struct {
    std::string infile;
    std::string out;
    bool ends; // the line ends the run
    names stored;
  } cases[] = {
      {"@nolist.txt", "Can't load nolist.txt" + none, true, {}},
      {"@", "Can't load " + none, true, {}},
      {"@maps", "Can't load maps: Is a directory\n", true, {}}, // a folder opens, but does not read
      {"missing.cbd", "Can't load missing.cbd" + none, true, {}},
      {"nofolder/a.cbd", "Can't load nofolder/a.cbd" + none, true, {}},
      {"nofolder\\a.cbd", "Can't load nofolder\\a.cbd" + none, true, {}}, // as the user wrote it
      {"maps/a.cbd/", "Can't load maps/a.cbd/: Not a directory\n", true, {}},
      {"@list.txt", "Can't load maps/missing.cbd (listed in list.txt)" + none, true, {"maps/a.cbd"}},
      // A wildcard that finds nothing adds nothing, says so and goes on.
      {"*.none", "No file matches *.none\n", false, {}},
      {"maps/?", "No file matches maps/?\n", false, {}},
      {"@wild.txt", "No file matches maps/*.none (listed in wild.txt)\n", false, {"maps/a.cbd"}},
      {"nofolder/*.cbd", "Can't search nofolder/ for *.cbd" + none, false, {}},
      {"nofolder\\*", "Can't search nofolder/ for *" + none, false, {}},
      {"maps/a.cbd/*", "Can't search maps/a.cbd/ for *: Not a directory\n", false, {}},
  };
  for (const auto& c : cases) {
    const built b = buildlist(c.infile);
    EXPECT_EQ(b.out, c.out) << c.infile;
    EXPECT_EQ(b.status, c.ends ? EXIT_FAILED : NOTENDED) << c.infile;
    EXPECT_EQ(b.names, c.stored) << c.infile;
  }
}

// Whole runs: the list decides what is read, and a failed list writes no map.

TEST_F(FileList, RunEndsBeforeAnyFileIsRead) {
  writebytes("one.cbd", cbdfile(std::vector<std::vector<pt>>{{{36000, 36000}, {39600, 36000}, {39600, 39600}}}, cbdlayout{}));
  // Each name is tried alone and as the second item of a list. In the list @nolist.txt is an
  // ordinary file name, so it fails there as a missing file and not as a missing list.
  for (const char* infile : {"@nolist.txt", "missing.cbd"}) {
    writetext("list.txt", std::string("one.cbd ") + infile);
    for (const std::string& arg : {std::string(infile), std::string("@list.txt")}) {
      const runresult r = runquarlen({arg, "out.dat", "0", "100", "65536"});
      EXPECT_EQ(r.status, EXIT_FAILED) << arg;
      // The good one.cbd comes first in the list, so a run that loaded files while still reading
      // the list would print a "Loading" line here.
      EXPECT_EQ(r.out.find("Loading"), std::string::npos) << arg << "\n" << r.out;
      EXPECT_NE(r.out.find("Can't load "), std::string::npos) << arg << "\n" << r.out;
      EXPECT_FALSE(std::filesystem::exists("out.dat")) << arg;
    }
  }
  // A wildcard without a match does not end the run by itself; it is the empty list that leaves
  // the run with nothing to write.
  const runresult none = runquarlen({"*.none", "out.dat", "0", "100", "65536"});
  EXPECT_EQ(none.status, EXIT_FAILED);
  EXPECT_EQ(none.out, "No file matches *.none\nERROR: no input was read: nothing written\n");
  EXPECT_FALSE(std::filesystem::exists("out.dat"));
}

TEST_F(FileList, NameListedTwiceIsReadTwice) {
  writebytes("one.cbd", cbdfile(std::vector<std::vector<pt>>{{{36000, 36000}, {39600, 36000}, {39600, 39600}}}, cbdlayout{}));
  // maxdist 1000 km: no points are put in between.
  const runresult once = runquarlen({"one.cbd", "once.dat", "0", "1000", "65536"});
  ASSERT_EQ(once.status, EXIT_WRITTEN) << once.out;
  EXPECT_NE(once.out.find("Numpoints = 3, Numstrings = 1\n"), std::string::npos) << once.out;

  // The second spelling finds the same file, so both loads print the name as it is on disk.
  writetext("list.txt", "one.cbd\r\nONE.CBD\r\n");
  const runresult twice = runquarlen({"@list.txt", "twice.dat", "0", "1000", "65536"});
  ASSERT_EQ(twice.status, EXIT_WRITTEN) << twice.out;
  const std::string loading = "Loading CBD file: one.cbd\n";
  // The second search starts one character past the first hit, so it can't find the same line
  // again.
  const size_t first = twice.out.find(loading);
  ASSERT_NE(first, std::string::npos) << twice.out;
  EXPECT_NE(twice.out.find(loading, first + 1), std::string::npos) << twice.out;
  // Both counts double from 3 points and 1 string: the second copy is neither dropped nor joined
  // to the first.
  EXPECT_NE(twice.out.find("Numpoints = 6, Numstrings = 2\n"), std::string::npos) << twice.out;
}

// The three world files, combined through a list file in their own folder
// and through a wildcard over links named to sort the same way.
TEST(FileListWorld, ListOrderDecidesTheBytes) {
  const std::string data = datadir();
  if (data.empty()) GTEST_SKIP() << "no real data";
  tempdir t;
  const std::vector<std::string> args = {"5", "100", "65536"};
  // Puts the infile and outfile in front of the shared numbers, so that the runs differ in their
  // input alone.
  auto withargs = [&](std::string in, std::string out) {
    std::vector<std::string> a = {in, out};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  };

  const runresult listed = runexe(withargs("@world-h.txt", t.file("listed.dat")), data);
  ASSERT_EQ(listed.status, EXIT_WRITTEN) << listed.out;
  const size_t c = listed.out.find("Loading CBD file: coast-h.cbd\n");
  const size_t b = listed.out.find("Loading CBD file: borders-h.cbd\n");
  const size_t r = listed.out.find("Loading CBD file: rivers-h.cbd\n");
  // npos is the largest size_t. With r found, the two comparisons below also prove that c and b
  // were found.
  ASSERT_NE(r, std::string::npos) << listed.out;
  EXPECT_LT(c, b);
  EXPECT_LT(b, r);

  ASSERT_EQ(mkdir(t.file("links").c_str(), 0755), 0);
  // The leading digits give the order coast, borders, rivers, the same as in the list file. The
  // mixed case and the .CBD ending must make no difference to that.
  ASSERT_EQ(symlink((data + "/coast-h.cbd").c_str(), t.file("links/1-Coast.cbd").c_str()), 0);
  ASSERT_EQ(symlink((data + "/borders-h.cbd").c_str(), t.file("links/2-borders.CBD").c_str()), 0);
  ASSERT_EQ(symlink((data + "/rivers-h.cbd").c_str(), t.file("links/3-rivers.cbd").c_str()), 0);
  const runresult wild = runquarlen(withargs(t.path + "\\links\\*.cbd", t.file("wild.dat")));
  ASSERT_EQ(wild.status, EXIT_WRITTEN) << wild.out;
  const std::vector<uint8_t> bytes = readbytes(t.file("listed.dat"));
  // Keeps the comparison below from passing on two empty or nearly empty files.
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(readbytes(t.file("wild.dat")), bytes);
  // The part before "Numpoints" names the loaded files, and those names differ between the two
  // runs.
  const std::string summary = listed.out.substr(listed.out.find("Numpoints"));
  EXPECT_EQ(wild.out.substr(wild.out.find("Numpoints")), summary);

  // The pattern from the project folder sorts borders first: the same
  // files in another order are another map.
  const std::string rel = std::filesystem::relative(data, QUARLEN_SOURCE_DIR).string();
  const runresult sorted = runexe(withargs(rel + "/*-h.cbd", t.file("sorted.dat")), QUARLEN_SOURCE_DIR);
  ASSERT_EQ(sorted.status, EXIT_WRITTEN) << sorted.out;
  EXPECT_LT(sorted.out.find("Loading CBD file: " + rel + "/borders-h.cbd\n"),
            sorted.out.find("Loading CBD file: " + rel + "/coast-h.cbd\n"));
  EXPECT_LT(sorted.out.find("Loading CBD file: " + rel + "/coast-h.cbd\n"),
            sorted.out.find("Loading CBD file: " + rel + "/rivers-h.cbd\n"));
  EXPECT_NE(readbytes(t.file("sorted.dat")), bytes);
  // Writes the sorted order out by hand. Equal bytes then show that the order makes the
  // difference, and not whether a pattern or a list named the files.
  writetext(t.file("sorted.txt"), data + "/borders-h.cbd\n" + data + "/coast-h.cbd\n" + data + "/rivers-h.cbd\n");
  const runresult same = runquarlen(withargs(std::string("@").append(t.file("sorted.txt")), t.file("same.dat")));
  ASSERT_EQ(same.status, EXIT_WRITTEN) << same.out;
  EXPECT_EQ(readbytes(t.file("same.dat")), readbytes(t.file("sorted.dat")));
}

} // namespace
