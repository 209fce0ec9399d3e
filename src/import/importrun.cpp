/*
 * Carries one import from the arguments to the closing summary. run reads the options, has
 * importlines fill the cbdwriter, and builds the whole file in memory before it opens the output,
 * so a source that fails never touches an earlier file. Failures while reading end the run through
 * endrun, while those of the output come back as run's return value.
 */
#include "import/importrun.h"

#include <cfenv>
#include <gdal.h>
#include <string>

#include "common/messages.h"
#include "common/outfile.h"
#include "common/programinfo.h"
#include "common/quietgdal.h"
#include "common/runguard.h"
#include "import/cbdwriter.h"
#include "import/gdalsource.h"
#include "import/importargs.h"

static const char* plural(long n) { return n == 1 ? "" : "s"; }

void importlines(const importoptions& o, GDALDataset* ds, cbdwriter& w, importresult& r) {
  importstats& st = r.st;
  arcgraph g;
  // A null graph makes the reader add its lines straight to w; with a graph, w gets no record
  // until the arcs are made below.
  if (ds) readdataset(o, ds, w, st, o.rings ? nullptr : &g);
  else readsource(o, w, st, o.rings ? nullptr : &g);

  std::string& skipped = r.skipped;
  // The text is appended right after the counts, so its first part brings the separator: 2 points
  // and 1 empty geometry give "; skipped 2 point geometries, 1 empty geometry".
  auto note = [&skipped](long n, const char* what) {
    if (n == 0) return;
    skipped += skipped.empty() ? "; skipped " : ", ";
    skipped += std::to_string(n) + " " + what;
  };
  note(st.skippedpoints, st.skippedpoints == 1 ? "point geometry" : "point geometries");
  note(st.skippedempty, st.skippedempty == 1 ? "empty geometry" : "empty geometries");
  note(st.skippedother, st.skippedother == 1 ? "geometry of another kind" : "geometries of other kinds");
  if (st.strings == 0) {
    say("ERROR: %s has no line or polygon ring (%ld layer%s, %ld feature%s%s)\n", o.source.c_str(), st.layers,
        plural(st.layers), st.features, plural(st.features), skipped.c_str());
    endrun(EXIT_FAILED);
  }

  // Copied now because g is emptied below.
  r.rings = g.rings;
  r.lines = g.lines;
  if (!o.rings) {
    arcsmake(g, o.arcs, r.arcs);
    g = arcgraph(); // its memory back before the file is put together
    if (r.arcs.arcs.empty()) {
      say("ERROR: %s has no arc that %s\n", o.source.c_str(),
          o.arcs == ARCSSHARED ? "two rings or lines share" : "one ring or line alone uses");
      endrun(EXIT_FAILED);
    }
    // Every step was checked both ways as it was read.
    for (const arcspan& a : r.arcs.arcs) cbdaddline(w, r.arcs.points.data() + a.first, a.n, a.level);
  }
}

static int run(int argc, char** argv) {
  importoptions o;
  switch (importargs(argc - 1, argv + 1, o)) {
  case ARGSHELP:
    importusage();
    return EXIT_WRITTEN;
  case ARGSVERSION:
    say("quarlen-import %s (GDAL %s)\n", VERSION, GDALVersionInfo("RELEASE_NAME"));
    return EXIT_WRITTEN;
  case ARGSBAD:
    return EXIT_USAGE;
  case ARGSRUN:
    break;
  }
  std::fesetround(FE_TONEAREST);
  quietgdal quiet;

  cbdwriter w;
  // The shift must be the one the points are rounded with, or the header would give them another
  // scale. Fields not named keep their defaults.
  cbdbegin(w, {.newversion = true, .shift = o.shift});
  importresult r;
  importlines(o, nullptr, w, r);
  const importstats& st = r.st;
  const std::string& skipped = r.skipped;
  const arcset& arcs = r.arcs;
  const long rings = r.rings, lines = r.lines;

  const std::vector<uint8_t> bytes = cbdfilebytes(w);
  outfile f;
  if (!outopen(f, o.out)) {
    saycantwrite(o.out.c_str());
    return EXIT_FAILED;
  }
  outwrite(f, bytes.data(), bytes.size());
  if (!outcommit(f)) {
    saycantwrite(o.out.c_str());
    return EXIT_FAILED;
  }
  if (o.rings) {
    say("%s: %ld layer%s, %ld feature%s, %ld string%s, %ld point%s%s\n", o.source.c_str(), st.layers,
        plural(st.layers), st.features, plural(st.features), st.strings, plural(st.strings), st.points,
        plural(st.points), skipped.c_str());
  } else {
    // Rings and lines in, arcs out, and the points before and after.
    std::string in;
    // Rings are named even at 0 when there are no lines, so that the text is never empty.
    if (rings > 0 || lines == 0) in = std::to_string(rings) + " ring" + plural(rings);
    if (lines > 0) in += (in.empty() ? "" : ", ") + std::to_string(lines) + " line" + plural(lines);
    const long n = long(arcs.arcs.size()), p = long(arcs.points.size());
    say("%s: %ld layer%s, %ld feature%s, %s -> %ld arc%s, %ld -> %ld point%s%s\n", o.source.c_str(), st.layers,
        plural(st.layers), st.features, plural(st.features), in.c_str(), n, plural(n), st.points, p, plural(p),
        skipped.c_str());
  }
  // Can exceed the strings or arcs, as cbdaddline splits long lines: 40000 points have 39999
  // deltas and take two records.
  const long records = long(w.dir.size());
  // The length of the equator over the units per turn: shift 3 gives 10368000 units, so 3.87 m.
  say("%s: %ld record%s, unit shift %d (%lld units per turn, %.3g m at the equator)\n", o.out.c_str(), records,
      plural(records), o.shift, (long long)turnunits(o.shift), 40075016.686 / double(turnunits(o.shift)));
  return EXIT_WRITTEN;
}

int importmain(int argc, char** argv) { return guardedrun(run, argc, argv); }
