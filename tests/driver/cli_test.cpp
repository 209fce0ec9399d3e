// The command line through the real executable: what it refuses before it
// reads anything, what it writes when inputs are missing or skipped, how it
// reads several inputs, its help, its version, the usage text's degree
// sign, and the reasons in its error lines.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/programinfo.h"
#include "driver/usage.h"
#include "support/harness.h"
#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// Stands in out.dat before a run that must write nothing. Were the file truncated, replaced or
// removed, these seven bytes would no longer compare equal in contents.
const bytes EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Every file of a folder and below with its bytes: anything written,
// removed or left behind shows.
std::vector<std::pair<std::string, bytes>> contents(const std::string& dir) {
  // Folders themselves are not listed, so an empty folder made or removed does not show in a
  // comparison.
  std::vector<std::pair<std::string, bytes>> all;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) all.push_back({e.path().string(), readbytes(e.path().string())});
  // The iterator gives no fixed order, so two snapshots of the same folder could differ without
  // the sort. Pairs compare by path first.
  std::sort(all.begin(), all.end());
  return all;
}

// A folder with two small maps in it, as CBD files and as a KAVEL file,
// and a list file naming both CBD files.
struct mapfolder : tempdir {
  // The tempdir base is built first, so file and path are usable here. a.cbd is one string of
  // three points, b.cbd two strings of two; the point and string counts that later tests expect
  // rest on these.
  mapfolder() {
    writebytes(file("a.cbd"), cbdfile(strings{pts({{3600, 3600}, {36000, 7200}, {72000, -3600}})}, {}));
    writebytes(file("b.cbd"), cbdfile(strings{pts({{-7200, 100}, {-7000, 300}}), pts({{0, 0}, {10, 10}})}, {}));
    // a.dat comes from the executable itself, with the same 0 0 65536 as the later runs, so a test
    // that compares with it asks for the same bytes again, not for a fixed encoding. The check is
    // an EXPECT because a constructor cannot hold a googletest ASSERT, which returns from its
    // function.
    EXPECT_EQ(run({"a.cbd", "a.dat"}).status, 0);
    writetext(file("list.txt"), "a.cbd b.cbd\n");
  }
  // quarlen with these inputs and outfile at 0 0 65536, in the folder.
  runresult run(std::vector<std::string> args) const {
    // args is a copy, so the three numbers do not reach the caller's list. They must come last,
    // after OUTFILE.
    args.insert(args.end(), {"0", "0", "65536"});
    return runexe(args, path);
  }
};

TEST(Executable, UsageTextAndExitStatus) {
  // The C locale, whose degree sign is 0xF8, for the program and for the
  // run in process alike.
  setenv("LC_ALL", "C", 1);
  // Three arguments are too few: one input, OUTFILE and the three numbers make five.
  const runresult r = runexe({"only", "three", "args"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("Quarlen converts/combines/compresses .CBD&KAVEL files      by Tarnwick\n"));
  // The literal is split after the second \xF8 because a hex escape takes in every hex digit that
  // follows: "\xF81" would be one escape, not the sign and a 1. The space and the colon end the
  // others by themselves.
  EXPECT_NE(r.out.find("1\xF8: 360, 0\xF8" "1': 21600, 0\xF8" "0'1\": 1296000"), std::string::npos);
  EXPECT_EQ(r.out, runquarlen({"only", "three", "args"}).out);
}

TEST(Executable, RunPrintsWhatTheEntryPointPrints) {
  tempdir t;
  writebytes(t.file("a.cbd"), cbdfile(strings{pts({{3600, 3600}, {36000, 7200}, {72000, -3600}})}, {}));
  const runresult r = runexe({"a.cbd", "out.dat", "1", "100", "65536"}, t.path);
  EXPECT_EQ(r.status, 0);
  const std::vector<uint8_t> fromexe = readbytes(t.file("out.dat"));
  // The run in process gets full paths, as it does not start in the temporary folder, and a second
  // output name, so that it cannot pass by finding the first run's file.
  const runresult inproc = runquarlen({t.file("a.cbd"), t.file("again.dat"), "1", "100", "65536"});
  EXPECT_EQ(readbytes(t.file("again.dat")), fromexe);
  EXPECT_TRUE(r.out.starts_with("Loading CBD file: a.cbd\nFile has lonunits:1296000.000000\n\rHuffman bit lengths:\n"));
  EXPECT_TRUE(r.out.ends_with("All done!\n"));
  // The loading line names the input as it was given, a.cbd in one run and a full path in the
  // other, so the texts are compared from the first carriage return on, which comes just after the
  // lonunits line.
  EXPECT_EQ(r.out.substr(r.out.find('\r')), inproc.out.substr(inproc.out.find('\r')));
}

TEST(Executable, FailureStatusAndNoOutput) {
  tempdir t;
  const runresult r = runexe({"missing.cbd", "out.dat", "1", "100", "65536"}, t.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(std::string("Can't load missing.cbd: ") + strerror(ENOENT) + "\n")) << r.out;
  // The folder was empty before the run, so this also catches an out.dat created ahead of the
  // failed load.
  EXPECT_TRUE(std::filesystem::is_empty(t.path));
}

TEST(Cli, OutfileThatWouldDestroyAnInputIsRefused) {
  // args holds the inputs and OUTFILE; run adds the numbers. new.Cbd does not exist, so its case
  // shows that the ending alone is refused, in upper or lower case.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      // Arguments the wrong way round: the map would overwrite the CBD file.
      {{"a.dat", "a.cbd"}, "ERROR: won't write a.cbd: OUTFILE must not end in .CBD (the inputs come first)\n"},
      {{"a.dat", "new.Cbd"}, "ERROR: won't write new.Cbd: OUTFILE must not end in .CBD (the inputs come first)\n"},
      {{"@list.txt", "list.txt"}, "ERROR: won't write list.txt: it is the list file @list.txt\n"},
      // The same file by another name.
      {{"@list.txt", "./list.txt"}, "ERROR: won't write ./list.txt: it is the list file @list.txt\n"},
      {{"@sub/../list.txt", "list.txt"}, "ERROR: won't write list.txt: it is the list file @sub/../list.txt\n"},
      {{"a.cbd", "@list.txt", "list.txt"}, "ERROR: won't write list.txt: it is the list file @list.txt\n"},
  };
  for (const auto& c : cases) {
    mapfolder t;
    // sub has to exist for sub/../list.txt to lead back to list.txt, which makes that case the
    // same file under another name.
    fs::create_directory(t.file("sub"));
    const auto before = contents(t.path);
    const runresult r = t.run(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    // The whole output is compared, not just its end: a loading line before the refusal, such as
    // one for a.cbd in the last case, would fail here.
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(contents(t.path), before) << c.line;
  }
}

TEST(Cli, RecompressingInPlaceStillWorks) {
  mapfolder t;
  // Works on a copy, so that a.dat stays as the reference. Its points are already in 65536 units
  // and the tolerance is 0, so coding them again has to give the same bytes.
  writebytes(t.file("same.dat"), readbytes(t.file("a.dat")));
  const runresult r = t.run({"same.dat", "same.dat"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readbytes(t.file("same.dat")), readbytes(t.file("a.dat")));
}

TEST(Cli, NoInputReadWritesNothing) {
  const std::string none = "ERROR: no input was read: nothing written\n";
  const struct {
    // The inputs of one run; out.dat is added behind them in the loop.
    std::vector<std::string> inputs;
    std::string said; // the lines before the last one
  } cases[] = {
      {{"europe-border.cbd*"}, "No file matches europe-border.cbd*\n"},
      {{"*.none", "x?.none"}, "No file matches *.none\nNo file matches x?.none\n"},
      {{"@empty.txt"}, "No file is listed in empty.txt\n"},
      {{"notes.txt"}, "Loading KAVEL file: notes.txt\nERROR: notes.txt is not a valid KAVEL file\n"},
      {{"kavel.cbd"}, "Loading CBD file: kavel.cbd\nERROR: kavel.cbd has invalid header\n"},
      {{"cut.cbd"}, "Loading CBD file: cut.cbd\nFile has lonunits:1296000.000000\nERROR: cut.cbd is damaged\n"},
      // The whole list is made before the first file is read.
      {{"notes.txt", "*.none", "cut.cbd"},
       "No file matches *.none\nLoading KAVEL file: notes.txt\nERROR: notes.txt is not a valid KAVEL file\n"
       "Loading CBD file: cut.cbd\nFile has lonunits:1296000.000000\nERROR: cut.cbd is damaged\n"},
  };
  for (const auto& c : cases) {
    mapfolder t;
    // Blanks and a line end name nothing, so this list exists and can be read but gives no input.
    writetext(t.file("empty.txt"), " \r\n");
    writetext(t.file("notes.txt"), "some notes, not a map\n");
    // KAVEL bytes under a .cbd name: the expected lines show that the name picks the loader, which
    // then refuses the header.
    writebytes(t.file("kavel.cbd"), readbytes(t.file("a.dat")));
    bytes cut = readbytes(t.file("a.cbd"));
    // Three bytes off the end leave the header whole, so the lonunits line still appears before
    // the damage is reported.
    cut.resize(cut.size() - 3);
    writebytes(t.file("cut.cbd"), cut);
    writebytes(t.file("out.dat"), EARLIER);
    const auto before = contents(t.path);
    std::vector<std::string> args = c.inputs;
    args.push_back("out.dat");
    const runresult r = t.run(args);
    EXPECT_EQ(r.status, 1) << c.said;
    EXPECT_EQ(r.out, c.said + none);
    EXPECT_EQ(contents(t.path), before) << c.said;
  }
}

TEST(Cli, EmptyInputStillGivesTheEmptyMap) {
  mapfolder t;
  writestrings(t.file("empty.dat"), {}, 360);
  const runresult r = t.run({"empty.dat", "out.dat"});
  EXPECT_EQ(r.status, 0) << r.out;
  // 8 header bytes and 3 of stream: the four 5-bit dimensions are 20 bits, two whole bytes and 4
  // bits in the final byte. A single 5-bit code length would make 25 bits and a twelfth byte, so
  // both tables must be empty.
  EXPECT_EQ(readbytes(t.file("out.dat")).size(), 11u);
  EXPECT_TRUE(r.out.ends_with("Numpoints = 0, Numstrings = 0\nAll done!\n"));
}

TEST(Cli, SkippedInputsGiveStatusThree) {
  const struct {
    std::vector<std::string> inputs;
    std::string last;
  } cases[] = {
      {{"notes.txt", "a.cbd"}, "1 of 2 input files skipped: out.dat holds the other 1\n"},
      {{"a.cbd", "kavel.cbd", "notes.txt"}, "2 of 3 input files skipped: out.dat holds the other 1\n"},
      {{"@mixed.txt"}, "1 of 2 input files skipped: out.dat holds the other 1\n"},
  };
  for (const auto& c : cases) {
    mapfolder t;
    writetext(t.file("notes.txt"), "some notes, not a map\n");
    writebytes(t.file("kavel.cbd"), readbytes(t.file("a.dat")));
    // The list file counts by the names in it, not as an input of its own: two names, one of them
    // skipped, give "1 of 2".
    writetext(t.file("mixed.txt"), "notes.txt a.cbd");
    std::vector<std::string> args = c.inputs;
    args.push_back("out.dat");
    const runresult r = t.run(args);
    EXPECT_EQ(r.status, 3) << c.last;
    // The summary lines stay as they are; the count comes after them.
    EXPECT_TRUE(r.out.ends_with("Numpoints = 3, Numstrings = 1\nAll done!\n" + c.last)) << r.out;
    // A skipped input must leave no trace: the map is byte for byte that of a.cbd alone, in
    // whatever place the bad inputs stood.
    EXPECT_EQ(readbytes(t.file("out.dat")), readbytes(t.file("a.dat"))) << c.last;
  }
}

TEST(Cli, SeveralInputsAreReadInArgumentOrder) {
  mapfolder t;
  // The two reference outputs: listed.dat holds a then b, ba.dat holds b then a. They stay in the
  // folder for all the cases, which write to out.dat.
  ASSERT_EQ(t.run({"@list.txt", "listed.dat"}).status, 0);
  ASSERT_EQ(t.run({"b.cbd", "a.cbd", "ba.dat"}).status, 0);
  const struct {
    std::vector<std::string> inputs;
    std::vector<std::string> read; // in this order
    // Null where a.dat is read as well as a.cbd: no reference output holds that map twice, so just
    // the order is checked.
    const char* same;              // the output it must equal
  } cases[] = {
      {{"a.cbd", "b.cbd"}, {"a.cbd", "b.cbd"}, "listed.dat"},
      {{"a.*", "b.cbd"}, {"a.cbd", "a.dat", "b.cbd"}, nullptr},
      {{"a.dat", "@list.txt"}, {"a.dat", "a.cbd", "b.cbd"}, nullptr},
      {{"b.cbd", "a.cbd"}, {"b.cbd", "a.cbd"}, "ba.dat"},
      {{"b.*", "a.cbd"}, {"b.cbd", "a.cbd"}, "ba.dat"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.inputs;
    args.push_back("out.dat");
    const runresult r = t.run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    size_t at = 0;
    for (const std::string& name : c.read) {
      // Matches the loading line of either format. Each search starts behind the match before it,
      // so a name that was read too early is not found, and a.cbd before b.cbd cannot pass for the
      // reverse.
      const size_t found = r.out.find(" file: " + name + "\n", at);
      ASSERT_NE(found, std::string::npos) << name << " not read in order:\n" << r.out;
      at = found + 1;
    }
    if (c.same) {
      EXPECT_EQ(readbytes(t.file("out.dat")), readbytes(t.file(c.same))) << c.same;
    }
  }
  // Without this the comparisons above would prove nothing about order: the two references could
  // be equal.
  EXPECT_NE(readbytes(t.file("listed.dat")), readbytes(t.file("ba.dat")));
}

TEST(Cli, PatternPassesOverOutfile) {
  mapfolder t;
  // Gives the pattern two maps of one string and three points each, hence 6 points and 2 strings
  // in the merged map.
  writebytes(t.file("b.dat"), readbytes(t.file("a.dat")));
  // Run again and again, the merged map stays the same.
  bytes first;
  for (int run = 0; run < 3; run++) {
    const runresult r = t.run({"*.dat", "merged.dat"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Numpoints = 6, Numstrings = 2\nAll done!\n")) << r.out;
    // In the first run merged.dat does not exist yet, so the pattern cannot find it and the line
    // must be absent; from the second run on it must be there. Were merged.dat read too, the
    // points would grow from 6 to 12.
    EXPECT_EQ(r.out.find("Passing over merged.dat: it is OUTFILE\n") != std::string::npos, run > 0) << r.out;
    if (run == 0) first = readbytes(t.file("merged.dat"));
    EXPECT_EQ(readbytes(t.file("merged.dat")), first) << "run " << run;
  }
  // The same file named otherwise is still OUTFILE; named outright it is read.
  const struct {
    std::vector<std::string> args;
    std::string line;
    // 6 is a.dat and b.dat. 12 is those and the 6 points of merged.dat, which the last case also
    // names outright as an input.
    long points;
  } cases[] = {
      {{"./*.dat", "merged.dat"}, "Passing over ./merged.dat: it is OUTFILE\n", 6},
      {{"*.dat", "./merged.dat"}, "Passing over merged.dat: it is OUTFILE\n", 6},
      {{"@dats.txt", "merged.dat"}, "Passing over merged.dat (listed in dats.txt): it is OUTFILE\n", 6},
      {{"*.dat", "merged.dat", "merged.dat"}, "Passing over merged.dat: it is OUTFILE\n", 12},
  };
  writetext(t.file("dats.txt"), "*.dat");
  for (const auto& c : cases) {
    // Makes merged.dat afresh with 6 points, so that a case does not depend on what the one before
    // it wrote.
    ASSERT_EQ(t.run({"a.dat", "b.dat", "merged.dat"}).status, 0);
    const runresult r = t.run(c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    // Each string here has three points, so 12 points must come as 4 strings.
    EXPECT_TRUE(r.out.ends_with("Numpoints = " + std::to_string(c.points) + ", Numstrings = " +
                                std::to_string(c.points / 3) + "\nAll done!\n"))
        << r.out;
  }
}

TEST(Cli, HelpAndVersion) {
  checkhelpandversion(QUARLEN_EXE, "quarlen", QUARLENHELP,
                      {"Usage: quarlen INFILE... OUTFILE TOLERANCE MAXDIST ANGLES\n", "km", "Quote patterns",
                       "16 200 16384", "Exit status:", "  3  OUTFILE was written, but some inputs were skipped\n"});
  EXPECT_EQ(std::string(VERSION).find_first_not_of("0123456789."), std::string::npos) << VERSION;
}

TEST(Cli, UsageDegreeSignFollowsTheLocale) {
  // D stands for the degree sign, whose bytes depend on the locale. The line has no other D, so
  // withsign can replace them all.
  const std::string line = "   [# angles]: Quantize angles to: 1D: 360, 0D1': 21600, 0D0'1\": 1296000, etc.\n\n";
  auto withsign = [&](const std::string& sign) {
    std::string s = line;
    for (size_t at; (at = s.find('D')) != std::string::npos;) s.replace(at, 1, sign);
    return s;
  };
  // The cases go down the order in which POSIX picks the character set: LC_ALL, then LC_CTYPE,
  // then LANG, and the C locale when none is set.
  const struct {
    std::vector<std::string> env;
    std::string sign;
  } cases[] = {
      {{"LC_ALL=C"}, "\xF8"},
      {{"LC_ALL=POSIX"}, "\xF8"},
      {{"LC_ALL=C.UTF-8"}, "\xC2\xB0"},
      {{"-LC_ALL", "LC_CTYPE=C.UTF-8"}, "\xC2\xB0"},
      {{"-LC_ALL", "-LC_CTYPE", "LANG=C.UTF-8"}, "\xC2\xB0"},
      {{"-LC_ALL", "-LC_CTYPE", "-LANG"}, "\xF8"},
  };
  std::string first;
  for (const auto& c : cases) {
    const runresult r = runwithenv(QUARLEN_EXE, c.env, {"only", "three", "args"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(withsign(c.sign)), std::string::npos) << c.env.back() << "\n" << r.out;
    // Apart from the sign the text is the same: 18 lines, then the
    // pointer to --help after a blank line.
    std::string plain = r.out;
    // Puts the D back, as the sign is one byte in some cases and two in others and the texts could
    // not be equal otherwise. The first case's text then serves as the reference for the rest.
    plain.replace(plain.find(withsign(c.sign)), withsign(c.sign).size(), line);
    if (first.empty()) first = plain;
    EXPECT_EQ(plain, first);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 22); // three lines end in a blank line
  }
}

TEST(Cli, ErrorLinesSayWhy) {
  const struct {
    std::vector<std::string> args;
    // 2 for an OUTFILE that is refused, 1 for a run that fails on a file or reads no input.
    int status;
    std::string line; // the last line
  } cases[] = {
      {{"a.cbd", "sub"}, 2, "ERROR: won't write sub: it is a folder; OUTFILE names the file to write\n"},
      {{"a.cbd", "a.dat/x.dat"}, 1, "ERROR: can't write a.dat/x.dat: Not a directory\n"},
      {{"missing.cbd", "out.dat"}, 1, "Can't load missing.cbd: No such file or directory\n"},
      {{"@names.txt", "out.dat"}, 1, "Can't load gone.cbd (listed in names.txt): No such file or directory\n"},
      {{"@nolist.txt", "out.dat"}, 1, "Can't load nolist.txt: No such file or directory\n"},
      {{"sub", "out.dat"}, 1, "Can't load sub: Is a directory\n"},
      {{"a.cbd", "@sub", "out.dat"}, 1, "Can't load sub: Is a directory\n"},
      // A pattern into a folder that is not there says so, and the run
      // goes on.
      {{"nofolder/*.cbd", "out.dat"}, 1, "ERROR: no input was read: nothing written\n"},
  };
  for (const auto& c : cases) {
    mapfolder t;
    fs::create_directory(t.file("sub"));
    // gone.cbd is never created, so the list itself loads and the error has to name both the
    // missing file and the list it came from.
    writetext(t.file("names.txt"), "a.cbd\ngone.cbd\n");
    const auto before = contents(t.path);
    const runresult r = t.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(lastline(r.out), c.line) << r.out;
    EXPECT_EQ(contents(t.path), before) << c.line;
  }
  // A pattern that finds nothing, or cannot look, does not stop the run.
  mapfolder t;
  const struct {
    const char* pattern;
    std::string line;
  } nothing[] = {
      {"nofolder/*.cbd", "Can't search nofolder/ for *.cbd: No such file or directory\n"},
      {"x*.none", "No file matches x*.none\n"},
  };
  for (const auto& c : nothing) {
    const runresult r = t.run({c.pattern, "a.cbd", "out.dat"});
    // Status 0 and not 3: a pattern without a match does not count as a skipped input.
    EXPECT_EQ(r.status, 0) << c.pattern;
    EXPECT_TRUE(r.out.starts_with(c.line + "Loading CBD file: a.cbd\n")) << r.out;
    EXPECT_EQ(readbytes(t.file("out.dat")), readbytes(t.file("a.dat")));
  }
}

} // namespace
