// Strings of points written with the encoder and read back with the KAVEL
// reader at tolerance 0 and maxdist 0.
//
// Input layout: four bytes for the number of angles U (1 + the little-endian
// value mod 33554431, so odd ones too), then point commands (pointcommands
// in fuzzenv.h), each of which may start a new string.
//
// The model follows the format's rules: a point is coded by its longitude
// difference from the point before, wrapped once each way by U, and its
// latitude difference; a point with both 0 is dropped, a start bit with it
// (the string goes on); a difference of size class 27 or more ends the run
// with "point out of range". The reader adds the differences back and wraps
// each longitude once each way. So every point comes back as the writer
// quantised it, with its longitude brought within half a turn when the
// steps stay within a turn and a half; and writing what was read gives the
// same bytes again. A failed write leaves the earlier file as it was and
// no temporary file.

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "fuzzcheck.h"
#include "fuzzenv.h"
#include "readers/kavelreader.h"
#include "shaping/emitstring.h"
#include "writer/encoder.h"

namespace {

const char* const NAME = "fuzz.rt";

int32_t sizeclassof(int32_t d) {
  uint32_t m = d < 0 ? 0u - uint32_t(d) : uint32_t(d);
  int32_t c = 0;
  while (m) c++, m >>= 1;
  return c;
}

struct model {
  bool outofrange = false;
  // Every written longitude difference is one the wrap leaves alone, and
  // the first point written begins a string: then what is read back is
  // written as the very same bytes.
  bool canonical = true;
  int32_t numpoints = 0, numstrings = 0;
  stored back; // what the reader stores from index 0
  std::string problem;
};

model expect(const std::vector<inpoint>& pts, int32_t units) {
  model m;
  const int32_t half = units >> 1;
  int32_t plon = 0, plat = 0; // the writer's previous point
  int32_t x = 0, y = 0;       // the reader's position
  emitmodel em(0);
  bool withinturns = units % 2 == 0;
  // A string of more than MAXPOLY points reaches the store in pieces, each
  // after the first beginning with a copy of the point before it, as a
  // string of its own: the writer drops the copy, start bit and all,
  // unless the wrap makes its longitude difference other than 0 (one unit
  // per turn wraps every difference to -1).
  std::vector<inpoint> fed;
  fed.reserve(pts.size());
  int32_t inpiece = 0;
  for (const inpoint& q : pts) {
    if (q.start) inpiece = 0;
    if (inpiece == MAXPOLY) {
      fed.push_back({fed.back().p, true});
      inpiece = 1;
    }
    fed.push_back(q);
    inpiece++;
  }
  for (const inpoint& q : fed) {
    const int64_t step = int64_t(q.p.lon) - plon;
    if (step < -int64_t(units) - half || step >= int64_t(units) + half) withinturns = false;
    int32_t dlon = int32_t(uint32_t(q.p.lon) - uint32_t(plon));
    if (dlon < -half) dlon = int32_t(uint32_t(dlon) + uint32_t(units));
    if (dlon >= half) dlon = int32_t(uint32_t(dlon) - uint32_t(units));
    const int32_t dlat = int32_t(uint32_t(q.p.lat) - uint32_t(plat));
    plon = q.p.lon;
    plat = q.p.lat;
    if (dlon == 0 && dlat == 0) continue;
    if (sizeclassof(dlon) > 26 || sizeclassof(dlat) > 26) {
      m.outofrange = true;
      return m;
    }
    if (q.start && m.numpoints > 0) em.flush();
    if (m.numpoints == 0 && !q.start) m.canonical = false;
    int32_t again = dlon;
    if (again < -half) again = int32_t(uint32_t(again) + uint32_t(units));
    if (again >= half) again = int32_t(uint32_t(again) - uint32_t(units));
    if (again != dlon) m.canonical = false;
    m.numpoints++;
    if (q.start) m.numstrings++;
    x = int32_t(uint32_t(x) + uint32_t(dlon));
    if (x < -half) x = int32_t(uint32_t(x) + uint32_t(units));
    if (x >= half) x = int32_t(uint32_t(x) - uint32_t(units));
    y = int32_t(uint32_t(y) + uint32_t(dlat));
    if (withinturns) {
      // The longitude modulo U, within [-U/2, U/2).
      int64_t r = ((int64_t(q.p.lon) % units) + units) % units;
      if (r >= half) r -= units;
      if (x != r) m.problem = "model: longitude " + std::to_string(q.p.lon) + " comes back as " + std::to_string(x);
    }
    em.add({x, y});
  }
  em.flush();
  m.back = std::move(em.out);
  return m;
}

// The names in the folder other than the expected ones.
std::string strays(const std::string& dir, const std::vector<std::string>& expected) {
  std::string found;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) found += " " + n;
  }
  if (d) closedir(d);
  return found;
}

struct written {
  bool ended = false;
  int status = 0;
  std::string said;
  kavelcounts counts{0, 0};
};

written writeout(const std::string& path, int32_t units) {
  written w;
  msgcapture c;
  try {
    w.counts = writekavel(path.c_str(), units);
  } catch (const runend& e) {
    w.ended = true;
    w.status = e.status;
  }
  w.said = c.text();
  return w;
}

// Reads a KAVEL file's bytes into emptied stores at tolerance 0 and maxdist
// 0 and returns what it stored; "" or what went wrong.
std::string readback(const std::vector<uint8_t>& bytes, int32_t units, stored& back) {
  rollback(0);
  numfiles = 0;
  bool read = false;
  std::string said;
  {
    msgcapture c;
    try {
      read = readkavel(memfile(bytes.data(), bytes.size()), int64_t(bytes.size()), NAME);
    } catch (const runend&) {
    }
    said = c.text();
  }
  if (!read) return "the written file was not read back: " + said;
  if (lonunits != units) return "read back with lonunits " + std::to_string(lonunits);
  back = storedfrom(0);
  return "";
}

void setfile() {
  numfiles = 1;
  filenames[0] = NAME;
  filestart[0] = 0;
  filescale[0] = 1;
}


// Points to ll as a reader hands them over, written to path (where an
// earlier file lies), compared with the model, read back. "" or what went
// wrong.
std::string trip(const std::vector<inpoint>& pts, int32_t units, const std::string& path, model& m,
                 std::vector<uint8_t>& bytes, stored& back) {
  m = expect(pts, units);
  if (!m.problem.empty()) return m.problem;
  rollback(0);
  pnum = 0;
  setshaping(0, 0);
  curname = NAME;
  for (size_t i = 0; i < pts.size(); i++) {
    if (pts[i].start && i > 0) {
      emitstring();
      pnum = 0;
    }
    addpoint(pts[i].p.lon, pts[i].p.lat);
  }
  emitstring();
  pnum = 0;
  setfile();

  static const std::vector<uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(earlier.data()), std::streamsize(earlier.size()));
  }
  const std::string dir = path.substr(0, path.rfind('/'));
  const written w = writeout(path, units);
  const std::string left = strays(dir, {"one.dat", "two.dat"});
  if (!left.empty()) return "the write left" + left;
  if (m.outofrange) {
    if (!w.ended || w.status != EXIT_FAILED || !w.said.ends_with(std::string("ERROR: point out of range in ") + NAME + "\n"))
      return "a difference of class 27 or more did not end the run with its line: " + w.said;
    if (readfilebytes(path) != earlier) return "a failed write changed the earlier file";
    return "";
  }
  if (w.ended) return "the write ended the run: " + w.said;
  if (w.counts.numpoints != m.numpoints || w.counts.numstrings != m.numstrings)
    return "counts " + std::to_string(w.counts.numpoints) + "/" + std::to_string(w.counts.numstrings) + " instead of " +
           std::to_string(m.numpoints) + "/" + std::to_string(m.numstrings);
  bytes = readfilebytes(path);
  if (bytes.size() < 11) return "the file is shorter than a header and its tables";
  if (std::string p = readback(bytes, units, back); !p.empty()) return p;
  if (!(back == m.back)) return "read back " + describe(back) + "\n     expected " + describe(m.back);
  return "";
}

// Writes what ll holds now (a file just read back) and returns the bytes.
std::vector<uint8_t> rewrite(const std::string& path, int32_t units, std::string& problem) {
  setfile();
  const written w = writeout(path, units);
  if (w.ended) problem = "writing what was read ended the run: " + w.said;
  std::vector<uint8_t> b = readfilebytes(path);
  unlink(path.c_str());
  return b;
}

std::vector<inpoint> aspoints(const stored& s) {
  std::vector<inpoint> pts;
  size_t next = 0;
  for (size_t i = 0; i < s.pts.size(); i++) {
    const bool start = next < s.starts.size() && size_t(s.starts[next]) == i;
    if (start) next++;
    pts.push_back({s.pts[i], start});
  }
  return pts;
}

} // namespace

checkresult checkroundtrip(const uint8_t* data, size_t size) {
  checkresult cr;
  auto done = [&](const std::string& problem) {
    cr.problem = problem;
    rollback(0);
    numfiles = 0;
    return cr;
  };
  static const std::string dir = fuzzfolder() + "/rt";
  static const std::string one = dir + "/one.dat", two = dir + "/two.dat";
  mkdir(dir.c_str(), 0700);

  inputbytes in{data, size};
  const int32_t units = int32_t(1 + in.le(4) % 33554431u);
  model m;
  std::vector<uint8_t> first;
  stored back;
  if (std::string p = trip(pointcommands(in, units), units, one, m, first, back); !p.empty()) return done(p);
  if (m.outofrange) return done("");
  cr.accepted = true;

  // Writing what was read gives the same bytes, as long as the file holds
  // no difference that the wrap would change and begins with a string.
  std::string problem;
  if (m.canonical) {
    if (rewrite(two, units, problem) != first && problem.empty()) problem = "writing what was read gave other bytes";
    return done(problem);
  }
  // Else what was read is an input like any other: it makes the same round
  // trip, and from there on the bytes stay the same when its own
  // differences do.
  model m2;
  std::vector<uint8_t> second;
  stored back2;
  if (std::string p = trip(aspoints(back), units, two, m2, second, back2); !p.empty()) return done("again: " + p);
  unlink(two.c_str());
  if (!m2.outofrange && m2.canonical && rewrite(two, units, problem) != second && problem.empty())
    problem = "writing what was read again gave other bytes";
  return done(problem);
}
