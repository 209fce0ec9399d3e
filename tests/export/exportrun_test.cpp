// The export tool as a program: its summary line, exit statuses, failures
// that leave nothing written, long strings in one piece, and the real map
// data.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "common/programinfo.h"
#include "common/stores.h"
#include "export/exportrun.h"
#include "export/exportsupport.h"
#include "shaping/emitstring.h"
#include "support/json.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// Counts what a folder holds, so that a test can compare the number before and after a failed run
// and notice a temporary file that stayed.
size_t entries(const std::string& dir) { return folderlist(dir).size(); }

TEST(ExportRun, UsageAndUnknownEndings) {
  // A wrong count of arguments: one line, and where to read more.
  const struct {
    std::vector<std::string> args;
    // The words the message puts between "; " and " given".
    std::string given;
  } counts[] = {{{}, "no argument"}, {{"a.dat"}, "one argument"}};
  for (const auto& c : counts) {
    const runresult r = runexport(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ERROR: quarlen-export takes INFILE OUTFILE (or INFILE... OUTFILE.svg); " + c.given +
                         " given\nFor more, see: quarlen-export --help\n");
  }
  // The folder exists for the refused outputs: the names below are paths inside it, so anything a
  // refused run wrote would show up in the emptiness check further down.
  tempdir t;
  // With GDAL built in, its vector drivers' endings (.json among them) are
  // forms too.
#ifdef QUARLEN_WITH_GDAL
  const char* const refused[] = {"x.png", "x", "x.svg.bak", "geojson", "x.gpkg.old", "x.html.old"};
  const std::string endings = ".geojson, .svg, .html, .txt or a GDAL vector format's ending";
#else
  // What counts is the last ending, dot included: "x.svg.bak" ends in .bak, and "geojson" has no
  // dot at all. Names such as x.json and x.gpkg stand in this list alone, because a build with
  // GDAL accepts them.
  const char* const refused[] = {"x.png", "x.json", "x", "x.svg.bak", "geojson", "x.gpkg", "x.htm"};
  const std::string endings = ".geojson, .svg, .html or .txt";
#endif
  for (const char* name : refused) {
    // Each bad name is tried behind one input and behind two, and must give the same message. This
    // test has written neither in.dat nor b.svg, so the complaint about the ending has to come
    // before any complaint about a missing input.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"in.dat", t.file(name)}, {"in.dat", "b.svg", t.file(name)}}) {
      const runresult r = runexport(args);
      EXPECT_EQ(r.status, 2) << name;
      EXPECT_EQ(r.out, "ERROR: " + t.file(name) + " must end in " + endings + "\n");
    }
  }
  // Only a picture or a page takes several inputs.
  std::vector<std::string> single = {"x.geojson", "x.TXT"};
#ifdef QUARLEN_WITH_GDAL
  single.push_back("x.gpkg");
#endif
  // The endings here are valid ones, so the refusal comes from the count of inputs. x.TXT shows
  // that this rule, too, ignores case.
  for (const std::string& name : single) {
    const runresult r = runexport({"a.dat", "b.dat", t.file(name)});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "ERROR: " + t.file(name) + " takes one input; only a picture (.svg) or a page (.html) takes several\n");
  }
  // Has to come before in.dat is written, since it vouches for all the refused runs above at once.
  EXPECT_TRUE(fs::is_empty(t.path));
  // Endings in any case.
  writestrings(t.file("in.dat"), {pts({{1, 1}})}, 360);
  // A status of 0 does not tell which form was chosen, so the start of each file is compared
  // afterwards.
  for (const char* name : {"A.GEOJSON", "b.Svg", "c.TXT"}) EXPECT_EQ(runexport({t.file("in.dat"), t.file(name)}).status, 0) << name;
  EXPECT_TRUE(readtext(t.file("A.GEOJSON")).starts_with("{\"type\":\"FeatureCollection\""));
  EXPECT_TRUE(readtext(t.file("b.Svg")).starts_with("<?xml"));
  // A text line is the count of points, then lon,lat pairs in the file's own units; at 360 units
  // per turn these equal whole degrees.
  EXPECT_EQ(readtext(t.file("c.TXT")), "1 1,1\n");
}

TEST(ExportRun, OneSummaryLine) {
  tempdir t;
  // The 50-byte two-point file.
  writestrings(t.file("two.dat"), {pts({{100, 50}, {103, 50}})}, 16384);
  // The expected 25.000 bytes per point below is these 50 bytes over 2 points, so a change in the
  // file's size is reported here first.
  ASSERT_EQ(readbytes(t.file("two.dat")).size(), 50u);
  writestrings(t.file("none.dat"), {}, 360);
  // The shift scales the 1296000 units of a plain CBD file by a power of two: 2 gives 1296000 x 4
  // = 5184000, and -8 in the next file gives 1296000 / 256 = 5062.5, which is not whole and must
  // be printed with its fraction.
  writebytes(t.file("c.cbd"), cbdfile(strings{pts({{1, 2}, {3, 4}, {5, 6}}), pts({{7, 8}})}, {.newversion = true, .shift = 2}));
  writebytes(t.file("half.cbd"), cbdfile(strings{pts({{1, 2}})}, {.newversion = true, .shift = -8}));
  // A file without points has no bytes per point, so its line ends in the plain size instead; the
  // lines for CBD files give no size at all.
  const struct {
    const char* in;
    const char* line;
  } cases[] = {
      {"two.dat", ": KAVEL file, 16384 units per turn, 1 string, 2 points, 25.000 bytes per point\n"},
      {"none.dat", ": KAVEL file, 360 units per turn, 0 strings, 0 points, 11 bytes\n"},
      {"c.cbd", ": CBD file, 5184000 units per turn, 2 strings, 4 points\n"},
      {"half.cbd", ": CBD file, 5062.5 units per turn, 1 string, 1 point\n"},
  };
  for (const auto& c : cases)
    for (const char* out : {"o.geojson", "o.svg", "o.txt"}) {
      // The whole output is compared, so a successful run must not show the "Loading ..." lines
      // that the failing runs below do show.
      const runresult r = runexport({t.file(c.in), t.file(out)});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, t.file(c.in) + c.line) << out;
    }
}

TEST(ExportRun, FailuresWriteNothing) {
  tempdir t;
  writebytes(t.file("bad.dat"), {1, 2, 3});
  writebytes(t.file("zero.cbd"), bytes(40, 0));
  bytes cut = cbdfile(strings{pts({{1, 1}, {2, 2}, {3, 3}})}, {});
  // Three bytes less at the end leave the header whole. That is why the expected output still
  // reports lonunits before it calls the file damaged.
  cut.resize(cut.size() - 3);
  writebytes(t.file("cut.cbd"), cut);
  // 1296000 / 2^21 is 0.61798095703125 units per turn. The file itself loads, so its message comes
  // without the loader's lines; it is the unit that is refused.
  writebytes(t.file("tiny.cbd"), cbdfile(strings{pts({{1, 1}})}, {.newversion = true, .shift = -21}));
  writestrings(t.file("good.dat"), {pts({{1, 1}, {2, 2}})}, 360);
  // A plain file used as a folder: writing to "file/o" fails with "Not a directory", unlike
  // "nofolder/o", whose folder does not exist.
  writebytes(t.file("file"), {9});
  const std::string k = "Loading KAVEL file: ", c = "Loading CBD file: ", none = ": No such file or directory\n";
  // An empty line: the output cannot be written.
  const struct {
    std::string in, out, said;
  } cases[] = {
      {t.file("missing.dat"), "o", k + t.file("missing.dat") + "\nCan't load " + t.file("missing.dat") + none},
      {t.file("missing.cbd"), "o", c + t.file("missing.cbd") + "\nCan't load " + t.file("missing.cbd") + none},
      {t.file("bad.dat"), "o", k + t.file("bad.dat") + "\nERROR: " + t.file("bad.dat") + " is not a valid KAVEL file\n"},
      {t.file("zero.cbd"), "o", c + t.file("zero.cbd") + "\nERROR: " + t.file("zero.cbd") + " has invalid header\n"},
      {t.file("cut.cbd"), "o",
       c + t.file("cut.cbd") + "\nFile has lonunits:1296000.000000\nERROR: " + t.file("cut.cbd") + " is damaged\n"},
      {t.file("tiny.cbd"), "o",
       "ERROR: " + t.file("tiny.cbd") + " has 0.61798095703125 units per turn, which can't be shown in degrees\n"},
      {t.file("good.dat"), "nofolder/o", "No such file or directory"},
      {t.file("good.dat"), "file/o", "Not a directory"},
  };
  for (const auto& cs : cases)
    for (const char* ending : {".geojson", ".svg", ".txt"}) {
      const std::string out = t.file(cs.out) + ending;
      // Must come before the entries are counted: the first case to use an ending creates this
      // file, which would otherwise look like a leftover.
      writebytes(t.file("o") + ending, {1, 2, 3});
      const size_t before = entries(t.path);
      const runresult r = runexport({cs.in, out});
      EXPECT_EQ(r.status, 1) << cs.in << " " << out;
      // A text in said that contains a line end is the complete output. One without is just the
      // system's reason, and the full message is built around it with the output's name.
      EXPECT_EQ(r.out, cs.said.find('\n') == std::string::npos ? "ERROR: can't write " + out + ": " + cs.said + "\n" : cs.said);
      EXPECT_EQ(readbytes(t.file("o") + ending), (bytes{1, 2, 3})) << cs.in << " " << out;
      EXPECT_EQ(entries(t.path), before) << "a temporary file was left behind: " << cs.in << " " << out;
      // onpiece is shared with this process, so a value left behind by a failed run would still be
      // in force for whatever runs next.
      EXPECT_EQ(onpiece, nullptr);
    }
}

// A write that fails halfway (here the file size limit) leaves the earlier
// file as it was and no temporary file.
TEST(ExportRun, WriteFailingHalfwayLeavesTheEarlierFile) {
  tempdir t;
  strings ss;
  // Enough to pass the limit of 20000 bytes in the shortest form too: from s = 1000 on, a text
  // line such as "3 1000,1000 1001,1000 1002,1001" takes 32 bytes, and a thousand of those make
  // 32000.
  for (int s = 0; s < 2000; s++) ss.push_back(pts({{s, s}, {s + 1, s}, {s + 2, s + 1}}));
  writestrings(t.file("big.dat"), ss, 1296000);
  // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, it lets the
  // write fail with "File too large", which the program can report.
  const auto oldhandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const char* ending : {".geojson", ".svg", ".txt"}) {
    const std::string out = t.file(std::string("o") + ending);
    writebytes(out, {1, 2, 3});
    struct rlimit small = saved;
    // Lowering the soft limit alone keeps the hard one, so the process may raise it again without
    // privileges.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const runresult r = runexport({t.file("big.dat"), out});
    // Put back right after the run, before the checks, so that the small limit does not apply to
    // anything the test itself writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(r.status, 1) << ending;
    EXPECT_EQ(r.out, "ERROR: can't write " + out + ": File too large\n");
    EXPECT_EQ(readbytes(out), (bytes{1, 2, 3}));
    // The files from earlier rounds are still there: big.dat and o.geojson make 2 in the first
    // round, o.svg makes 3 in the second and o.txt 4 in the third. ending[1] is the letter after
    // the dot.
    EXPECT_EQ(entries(t.path), 2u + (ending[1] == 'g' ? 0 : ending[1] == 's' ? 1 : 2));
  }
  signal(SIGXFSZ, oldhandler);
}

TEST(ExportRun, HelpAndVersion) {
  checkhelpandversion(QUARLEN_EXPORT_EXE, "quarlen-export", EXPORTHELP,
                      {"Usage: quarlen-export INFILE OUTFILE\n", "quarlen-export INFILE... OUTFILE.svg\n",
                       "quarlen-export INFILE... OUTFILE.html\n", "the other forms take one", "Exit status:"});
}

// A picture of several inputs is written whole or not at all: any input
// that is turned down leaves the earlier picture as it was.
TEST(ExportRun, PictureOfSeveralInputsFailsWhole) {
  tempdir t;
  writestrings(t.file("a.dat"), {pts({{1, 1}, {2, 2}})}, 360);
  writebytes(t.file("bad.dat"), {1, 2, 3});
  writebytes(t.file("o.svg"), {1, 2, 3});
  // The bad input comes once after and once before the good one, since a good input that is read
  // first must not lead to a partial picture either.
  for (const std::vector<std::string>& in : std::vector<std::vector<std::string>>{{"a.dat", "bad.dat"}, {"bad.dat", "a.dat"}, {"a.dat", "missing.dat"}}) {
    std::vector<std::string> args = in;
    args.push_back("o.svg");
    const runresult r = runexportexe(args, t.path);
    EXPECT_EQ(r.status, 1) << in[1];
    // The good input's summary line is held back as well: a run that fails must not report a file
    // as exported.
    EXPECT_EQ(r.out.find("a.dat: KAVEL file"), std::string::npos) << r.out;
    EXPECT_EQ(readbytes(t.file("o.svg")), (bytes{1, 2, 3}));
    EXPECT_EQ(entries(t.path), 3u);
  }
  // The same file twice counts as two inputs and gets two lines. 8.500 is its 17 bytes over 2
  // points.
  const runresult r = runexportexe({"a.dat", "a.dat", "o.svg"}, t.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a.dat: KAVEL file, 360 units per turn, 1 string, 2 points, 8.500 bytes per point\n"
                   "a.dat: KAVEL file, 360 units per turn, 1 string, 2 points, 8.500 bytes per point\n");
}

TEST(ExportRun, ExecutableWritesWhatTheEntryPointWrites) {
  tempdir t;
  writestrings(t.file("a.dat"), {pts({{10, 20}, {-30, 40}}), pts({{5, 5}})}, 65536);
  for (const char* out : {"a.geojson", "a.svg", "a.txt"}) {
    const runresult r = runexportexe({"a.dat", out}, t.path);
    EXPECT_EQ(r.status, 0) << r.out;
    char perpoint[32];
    // Both strings count: 2 + 1 points make the 3 in the division.
    snprintf(perpoint, sizeof perpoint, "%.3f", double(readbytes(t.file("a.dat")).size()) / 3);
    EXPECT_EQ(r.out, "a.dat: KAVEL file, 65536 units per turn, 2 strings, 3 points, " + std::string(perpoint) +
                         " bytes per point\n");
    const bytes fromexe = readbytes(t.file(out));
    ASSERT_EQ(runexport({t.file("a.dat"), t.file(std::string("again-") + out)}).status, 0);
    // The picture's title names the input as it was given.
    std::string again = readtext(t.file(std::string("again-") + out));
    // The executable was given "a.dat" and the entry point the full path, so the path in the title
    // is shortened before the bytes are compared. 7 is the length of "<title>"; a form without a
    // title is left as it is.
    if (const size_t at = again.find("<title>" + t.file("a.dat")); at != std::string::npos)
      again.replace(at + 7, t.file("a.dat").size(), "a.dat");
    EXPECT_EQ(bytes(again.begin(), again.end()), fromexe) << out;
  }
  const runresult usage = runexportexe({});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, runexport({}).out);
  tempdir empty;
  const runresult missing = runexportexe({"missing.dat", "o.txt"}, empty.path);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Loading KAVEL file: missing.dat\nCan't load missing.dat: No such file or directory\n");
  EXPECT_TRUE(fs::is_empty(empty.path));
}

// Strings longer than the readers' working polyline reach the store in
// pieces; the export shows each as the one string it is, and a string that
// begins where the one before ends stays a string of its own.
TEST(ExportRun, LongStringsAreOneString) {
  tempdir t;
  std::vector<pt> cbdline;
  // The doubled points are there so that joining the pieces can't pass by dropping every repeated
  // point: the copies made at the seams must go, the string's own repeats must stay.
  for (int32_t i = 0; i < 32768; i++) cbdline.push_back({i / 2, i / 2 % 7}); // every point twice in a row
  std::vector<pt> kavelline;
  // The longitude jumps back once, from 14999 to -15000. That is 29999 units, less than half a
  // turn (32768 of 65536), so the GeoJSON is not cut there and its coordinates can be counted as
  // one list.
  for (int32_t i = 0; i < 40000; i++) kavelline.push_back({i % 30000 - 15000, i / 3});
  const pt end = cbdline.back();
  // The third string starts on the long one's last point, just as a continued piece would, and
  // must still come out as a string of its own.
  writebytes(t.file("long.cbd"), cbdfile(strings{pts({{1, 1}}), cbdline, {end, {3, 3}}}, {}));
  writestrings(t.file("long.dat"), {pts({{1, 1}}), kavelline, pts({{2, 2}, {3, 3}})}, 65536);
  const struct {
    const char* in;
    const std::vector<pt>& line;
    // The text line expected for the third string. In the CBD case it starts at 16383,3, the end
    // of cbdline: i = 32767 gives 32767 / 2 = 16383, and 16383 % 7 = 3.
    std::string last;
  } cases[] = {{"long.cbd", cbdline, "2 16383,3 3,3\n"}, {"long.dat", kavelline, "2 2,2 3,3\n"}};
  for (const auto& c : cases) {
    ASSERT_EQ(runexport({t.file(c.in), t.file("l.txt")}).status, 0);
    std::string want = "1 1,1\n";
    want += std::to_string(c.line.size());
    for (const pt& p : c.line) want.append(" ").append(std::to_string(p.lon)).append(",").append(std::to_string(p.lat));
    want.append("\n").append(c.last);
    // Compared with == inside EXPECT_TRUE, so that a failure doesn't print two texts of tens of
    // thousands of points.
    EXPECT_TRUE(readtext(t.file("l.txt")) == want) << c.in << ": the long string is not whole";
    ASSERT_EQ(runexport({t.file(c.in), t.file("l.geojson")}).status, 0);
    jvalue doc;
    std::string why;
    ASSERT_TRUE(parsejson(readtext(t.file("l.geojson")), doc, &why)) << why;
    const jvalue& f = member(doc, "features")->items.at(1);
    EXPECT_EQ(member(*member(f, "properties"), "points")->text, std::to_string(c.line.size()));
    EXPECT_EQ(member(*member(f, "geometry"), "coordinates")->items.size(), c.line.size());
    EXPECT_EQ(member(doc, "features")->items.size(), 3u);
    EXPECT_EQ(onpiece, nullptr);
  }
  // The converter itself still gets the pieces as before.
  storescope s;
  // With onpiece null again after the exports, emitstring stores the pieces as they are: 32768
  // points and 2 copies make 32770.
  for (const pt& p : cbdline) addpoint(p.lon, p.lat);
  emitstring();
  EXPECT_EQ(numout, int32_t(cbdline.size()) + 2); // a copied point at each of the two seams
}

TEST(ExportRun, RealData) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  // The README's picture: the world's coast, rivers and borders at the
  // usage text's lo-res settings, one group of paths and one colour each.
  std::vector<std::string> los;
  for (const char* f : {"coast", "rivers", "borders"}) {
    los.push_back(t.file(std::string(f) + "-lo.dat"));
    ASSERT_EQ(runquarlen({d + "/" + f + "-h.cbd", los.back(), "16", "200", "16384"}).status, 0);
  }
  std::vector<std::string> args = los;
  args.push_back(t.file("world.svg"));
  const runresult w = runexport(args);
  ASSERT_EQ(w.status, 0) << w.out;
  EXPECT_EQ(std::count(w.out.begin(), w.out.end(), '\n'), 3);
  EXPECT_NE(w.out.find(los[0] + ": KAVEL file, 16384 units per turn, 162940 strings, 187933 points"), std::string::npos);
  const std::string world = readtext(t.file("world.svg"));
  const char* groups[] = {"<g id=\"strings\"", "<g id=\"strings-2\"", "<g id=\"strings-3\"", "<g id=\"legend\""};
  // One path for each string: the first number is the count of strings in the coast's summary line
  // above.
  const size_t strings[] = {162940, 30063, 1730};
  for (size_t g = 0; g < 3; g++) {
    // A group's paths are counted from its own tag up to the next group's. The legend's tag closes
    // the third range, so paths in the legend are not counted.
    const size_t from = world.find(groups[g]), to = world.find(groups[g + 1]);
    ASSERT_LT(from, to);
    size_t paths = 0;
    for (size_t at = world.find("<path ", from); at < to; at = world.find("<path ", at + 1)) paths++;
    EXPECT_EQ(paths, strings[g]) << groups[g];
  }
  // The arc-second borders and the same in quarter arc-seconds give the same
  // positions.
  ASSERT_EQ(runexport({d + "/borders-h.cbd", t.file("a.geojson")}).status, 0);
  ASSERT_EQ(runexport({d + "/borders-h-new.cbd", t.file("b.geojson")}).status, 0);
  jvalue a, b;
  std::string why;
  ASSERT_TRUE(parsejson(readtext(t.file("a.geojson")), a, &why)) << why;
  ASSERT_TRUE(parsejson(readtext(t.file("b.geojson")), b, &why)) << why;
  angleunit ua{}, ub{};
  ASSERT_TRUE(makeunit(1296000, ua));
  ASSERT_TRUE(makeunit(5184000, ub));
  const auto& fa = member(a, "features")->items;
  const auto& fb = member(b, "features")->items;
  ASSERT_EQ(fa.size(), 2031u);
  ASSERT_EQ(fb.size(), fa.size());
  size_t points = 0;
  for (size_t i = 0; i < fa.size(); i++) {
    const auto& ca = member(*member(fa[i], "geometry"), "coordinates")->items;
    const auto& cb = member(*member(fb[i], "geometry"), "coordinates")->items;
    ASSERT_EQ(ca.size(), cb.size());
    for (size_t k = 0; k < ca.size(); k++)
      for (size_t j = 0; j < 2; j++) {
        int64_t va, vb;
        // The two texts can't be compared directly, because the finer unit needs 5 decimals and
        // the other 4. One arc-second is 0.0003 in one file and 0.00028 in the other; read back in
        // their own units these are 1 and 4, which the check below compares exactly.
        ASSERT_TRUE(unitsof(ca[k].items[j].text, ua, va) && unitsof(cb[k].items[j].text, ub, vb));
        ASSERT_EQ(4 * va, vb) << i << " " << k;
      }
    points += ca.size();
  }
  EXPECT_EQ(points, 73060u);
  // The rivers' one step of -359.96 degrees is the short way from 180 to
  // -179.96: nothing to cut.
  ASSERT_EQ(runexport({d + "/rivers-h.cbd", t.file("r.geojson")}).status, 0);
  jvalue r;
  ASSERT_TRUE(parsejson(readtext(t.file("r.geojson")), r, &why)) << why;
  const auto& fr = member(r, "features")->items;
  ASSERT_EQ(fr.size(), 34525u);
  size_t multi = 0;
  // A string cut at the antimeridian would come out as a MultiLineString, so a count of 0 means
  // that no river was cut.
  for (const jvalue& f : fr) multi += member(*member(f, "geometry"), "type")->text == "MultiLineString";
  EXPECT_EQ(multi, 0u);
  // A point at 180 is written as -180, since longitudes run from -180 up to but not including 180.
  // From there to -179.96 is a step of 0.04 degrees.
  EXPECT_EQ(member(*member(fr[1273], "geometry"), "coordinates")->items[0].items[0].text, "-180.0000");
  if (!pythonpath().empty()) {
    EXPECT_EQ(checkwellformed(t.file("r.geojson")).out, "ok 34525 602184 602184\n");
  }
}

} // namespace
