/*
 * Runs a file reader on bytes held in memory and compares its outcome, messages and stored records
 * with what a model predicts. checkreader drives it: each run puts the store back to one sentinel
 * record, feeds the bytes through a shared memory file, captures the output and copies the records
 * out before taking them back. The runs share the program's global stores and settings, so
 * resetprefix has to come before a read and the shaping settings are returned to zero after use.
 * The rest builds inputs for those runs: points decoded from fuzz bytes, KAVEL and CBD files from
 * the writers, and emitmodel, which predicts how strings are split into records.
 */
#include "fuzzenv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <unistd.h>

#include "common/messages.h"
#include "quarlen/quarlen.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"

namespace fs = std::filesystem;

// Empty until the work folder exists, so it doubles as the flag that setup has been done.
static std::string folder;

// Runs at exit, where an exception would end the process abnormally; the error_code overload
// reports failure without throwing.
static void removefolder() {
  std::error_code ec;
  if (!folder.empty()) fs::remove_all(folder, ec);
}

const std::string& fuzzfolder() {
  if (!folder.empty()) return folder;
  // Stores that are already allocated are kept, so this works whoever allocated them first.
  if (!ll) {
    const char* which = "";
    if (!allocstores(&which)) {
      fprintf(stderr, "fuzz checks: no memory for %s\n", which);
      abort();
    }
  }
  std::error_code ec;
  const char* given = getenv("QUARLEN_FUZZ_TMP");
  // A variable that is set but empty counts as unset, and /dev/shm is used only when it is a
  // directory.
  std::string base = given && *given                     ? given
                     : fs::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                        : fs::temp_directory_path().string();
  std::string t = base + "/quarlen-fuzz-XXXXXX";
  // mkdtemp overwrites the six X's in place, so t has to be a writable string and holds the real
  // path only after this call.
  if (!mkdtemp(t.data())) {
    perror("fuzz checks: mkdtemp");
    abort();
  }
  folder = t;
  atexit(removefolder);
  return folder;
}

// The descriptor stays open between calls, so closing it would make the next call abort at
// ftruncate. Each call replaces the content, so the bytes of an earlier call are gone once another
// input is put in.
int memfile(const uint8_t* data, size_t size) {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("quarlen-fuzz-input", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) {
    perror("fuzz checks: memory file");
    abort();
  }
  size_t done = 0;
  while (done < size) {
    // pwrite may take fewer bytes than asked, hence the loop, and it leaves the file offset alone.
    const ssize_t r = pwrite(fd, data + done, size - done, off_t(done));
    if (r <= 0) {
      perror("fuzz checks: memory file write");
      abort();
    }
    done += size_t(r);
  }
  // The last reader may have left the offset anywhere in the file.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::vector<inpoint> pointcommands(inputbytes& in, int32_t units) {
  std::vector<inpoint> pts;
  int32_t lon = 0, lat = 0;
  // Adding as unsigned gives the wrap-around; signed overflow would be undefined behaviour.
  auto add = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
  while (in.more()) {
    const uint32_t c = in.byte();
    // Control byte 0x35, for example, has bit 0 set, step (0x35 >> 1) & 7 = 2 and repeat 1 + 3 =
    // 4: four points, each an int16 step beyond the one before.
    const uint32_t kind = (c >> 1) & 7, repeat = 1 + (c >> 4);
    int32_t dlon = 0, dlat = 0;
    bool setlon = false, setlat = false;
    switch (kind) {
    case 0: break;
    case 1: dlon = in.s8(), dlat = in.s8(); break;
    case 2: dlon = in.s16(), dlat = in.s16(); break;
    case 3: dlon = in.s24(), dlat = in.s24(); break;
    case 4: dlon = in.s32(), dlat = in.s8(), setlon = true; break;
    // The operands are consumed in the order written, here latitude first, so swapping them would
    // change what kept inputs mean.
    case 5: dlat = in.s32(), dlon = in.s8(), setlat = true; break;
    case 6: dlon = add(units >> 1, in.s8()), dlat = in.s8(); break;
    case 7: {
      const int32_t turns = in.s8();
      dlon = add(int32_t(uint32_t(units) * uint32_t(turns)), in.s8());
      dlat = in.s8();
      break;
    }
    }
    for (uint32_t r = 0; r < repeat; r++) {
      // On a repeat, a coordinate that was set stays put while one that is added moves on again.
      lon = setlon ? dlon : add(lon, dlon);
      lat = setlat ? dlat : add(lat, dlat);
      // Bit 0 holds for every repeat, so a command with it set and repeat 4 begins four strings,
      // not one of four points.
      pts.push_back({{lon, lat}, pts.empty() || (c & 1)});
    }
  }
  return pts;
}

void setshaping(double tol, double maxdist) {
  tolerance = tol;
  // maxdist2 is a squared distance in store units, so maxdist is converted before it is squared.
  const double m = maxdist * KMTOUNIT;
  maxdist2 = m * m;
}

void resetprefix() {
  // Comes first because it allocates the stores, and ll[0] is written below.
  fuzzfolder();
  rollback(0);
  ll[0] = SENTINEL;
  setstartbit(0);
  numout = 1;
  pnum = 0;
}

// starts holds indices into ll, not into pts: read from index 1, a string that begins at ll[5] has
// 5 in starts and its first point at pts[4]. emitmodel(1) numbers its strings the same way, which
// lets the two be compared directly.
stored storedfrom(int32_t from) {
  stored s;
  for (int32_t i = from; i < numout; i++) {
    if (startbit(i)) s.starts.push_back(i);
    s.pts.push_back(ll[i]);
  }
  return s;
}

std::string storeproblem() {
  if (numout < 1 || numout > LLMAX) return "numout " + std::to_string(numout) + " outside 1 .. LLMAX";
  if (ll[0].lon != SENTINEL.lon || ll[0].lat != SENTINEL.lat || !startbit(0)) return "the earlier record was changed";
  // Bits from numout on: the rest of numout's byte, then whole bytes.
  const int32_t first = numout;
  // With numout 13, bits 13 to 15 are tested singly here and the block comparison below begins at
  // byte (13 + 7) >> 3 = 2.
  for (int32_t i = first; i < LLMAX && (i & 7); i++)
    if (startbit(i)) return "start bit " + std::to_string(i) + " set at or past numout " + std::to_string(numout);
  static const uint8_t zeros[4096] = {};
  for (int32_t b = (first + 7) >> 3; b < LLMAX / 8; b += int32_t(sizeof zeros)) {
    // The last block is cut to what is left of the bit array, so memcmp stays inside it.
    const int32_t n = std::min<int32_t>(int32_t(sizeof zeros), LLMAX / 8 - b);
    if (memcmp(polineto + b, zeros, size_t(n)) != 0)
      return "a start bit is set past numout " + std::to_string(numout) + " (near byte " + std::to_string(b) + ")";
  }
  return "";
}

void emitmodel::emit() {
  if (poly.empty() || full) return;
  // Summed in 64 bits so that the total cannot overflow. A piece that ends exactly at LLMAX still
  // fits; one that does not is left out whole, and full then blocks later pieces.
  if (int64_t(base) + int64_t(out.pts.size() + poly.size()) > LLMAX) {
    full = true;
    return;
  }
  out.starts.push_back(base + int32_t(out.pts.size()));
  out.pts.insert(out.pts.end(), poly.begin(), poly.end());
}

void emitmodel::add(llrec p) {
  // The split happens only when a further point arrives, so exactly MAXPOLY points stay one piece.
  // One point more gives pieces of MAXPOLY and 2 records, because the last point is stored twice.
  if (poly.size() == size_t(MAXPOLY)) {
    emit();
    const llrec last = poly.back();
    poly.assign(1, last);
  }
  poly.push_back(p);
}

void emitmodel::flush() {
  emit();
  poly.clear();
}

std::vector<uint8_t> kavelbytes(const std::vector<std::vector<llrec>>& strings, int32_t units) {
  // The library's writer: the tool's bytes for the same points.
  quarlen_writer* w = nullptr;
  // ok short-circuits every later step once one has failed, so e still holds the message of the
  // first failure when it is printed.
  quarlen_error e = QUARLEN_ERROR_INIT;
  bool ok = quarlen_writer_new(units, &w, &e) == QUARLEN_OK;
  for (const auto& s : strings) {
    std::vector<int32_t> lon, lat;
    for (const llrec& p : s) {
      lon.push_back(p.lon);
      lat.push_back(p.lat);
    }
    // An empty string is skipped rather than handed to the writer.
    ok = ok && (s.empty() || quarlen_writer_add(w, lon.data(), lat.data(), s.size(), &e) == QUARLEN_OK);
  }
  void* data = nullptr;
  size_t size = 0;
  ok = ok && quarlen_writer_bytes(w, &data, &size, &e) == QUARLEN_OK;
  quarlen_writer_free(w);
  if (!ok) {
    fprintf(stderr, "fuzz checks: cannot build a KAVEL file: %s\n", e.message);
    abort();
  }
  std::vector<uint8_t> b(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  quarlen_free(data);
  return b;
}

std::vector<uint8_t> cbdbytes(const std::vector<std::vector<llrec>>& strings, const cbdshape& shape) {
  // Only steps the long form holds are asked for.
  cbdwriter w;
  cbdbegin(w, shape);
  for (const auto& s : strings) cbdaddline(w, s.data(), s.size(), 1);
  return cbdfilebytes(w);
}

std::string describe(const stored& s) {
  std::string t = std::to_string(s.pts.size()) + " records, starts at";
  for (size_t i = 0; i < s.starts.size() && i < 8; i++) (t += ' ') += std::to_string(s.starts[i]);
  if (s.starts.size() > 8) t += " ...";
  t += "; first records";
  for (size_t i = 0; i < s.pts.size() && i < 6; i++) {
    char p[40];
    snprintf(p, sizeof p, " (%d,%d)", s.pts[i].lon, s.pts[i].lat);
    t += p;
  }
  return t;
}

std::string unitsline(double units) {
  // %f writes out every digit before the point, up to 309 for a double, which this buffer holds.
  char line[512];
  snprintf(line, sizeof line, "File has lonunits:%f\n", units);
  return line;
}

namespace {

const char* outcomename(outcome o) {
  switch (o) {
  case outcome::read: return "read";
  case outcome::rejected: return "rejected";
  case outcome::full: return "store full";
  case outcome::outofrange: return "point out of range";
  }
  return "?";
}

struct readresult {
  outcome what = outcome::read;
  std::string said;
  stored points;
  // Filled in only for a file that was read; otherwise they stay 0 and points stays empty.
  double units = 0, radper = 0;
  std::string problem;
  bool operator==(const readresult& o) const {
    return what == o.what && said == o.said && points == o.points && units == o.units && radper == o.radper;
  }
};

// Makes one complete run from a fresh prefix and leaves only the sentinel behind. claimed is the
// size the reader is told, which may be larger than size.
readresult readonce(readerfn reader, const char* name, const uint8_t* data, size_t size, int64_t claimed) {
  resetprefix();
  readresult r;
  msgcapture c;
  const int fd = memfile(data, size);
  // Neither value can pass for a real one, so a reader that forgets to set them is caught instead
  // of matching what the previous run left.
  lonunits = -1;
  radperunit = -1;
  curname = name; // as the driver sets it, for messages about points
  bool read = false;
  try {
    read = reader(fd, claimed, name);
  } catch (const runend& e) {
    r.said = c.text();
    // A run that ends early counts as a full store unless its last line says otherwise; any other
    // last line, or another exit status, is a problem.
    r.what = outcome::full;
    if (e.status != EXIT_FAILED) r.problem = "the run ended with status " + std::to_string(e.status);
    else if (r.said.ends_with(std::string("ERROR: point out of range in ") + name + "\n")) r.what = outcome::outofrange;
    else if (!r.said.ends_with(FULLLINE))
      r.problem = "the run ended without its line: " + r.said.substr(r.said.size() > 200 ? r.said.size() - 200 : 0);
    rollback(1);
    return r;
  }
  r.what = read ? outcome::read : outcome::rejected;
  r.said = c.text();
  r.problem = storeproblem();
  if (r.problem.empty() && pnum != 0) r.problem = "the working polyline was left with " + std::to_string(pnum) + " points";
  // A file turned down halfway has to take back the records it already stored, leaving numout at
  // 1.
  if (r.problem.empty() && !read && numout != 1)
    r.problem = "a skipped file left " + std::to_string(numout - 1) + " records";
  if (read) {
    r.points = storedfrom(1);
    r.units = lonunits;
    r.radper = radperunit;
  }
  rollback(1);
  pnum = 0;
  return r;
}

// The index range of string s of a store read from index 1.
std::pair<size_t, size_t> stringspan(const stored& st, size_t s) {
  // starts counts from store index 1 and pts from 0, hence the 1 taken off; the end lies one
  // before the next start, hence 2. With starts {1, 4} and 5 points, the strings span 0 to 2 and 3
  // to 4.
  const size_t first = size_t(st.starts[s] - 1);
  const size_t last = s + 1 < st.starts.size() ? size_t(st.starts[s + 1] - 2) : st.pts.size() - 1;
  return {first, last};
}

bool samepoint(const llrec& a, const llrec& b) { return a.lon == b.lon && a.lat == b.lat; }


// Compares one result with the model.
std::string differs(const readresult& a, const readerexpect& e) {
  if (!a.problem.empty()) return a.problem;
  if (a.what != e.what)
    return std::string("the reader says ") + outcomename(a.what) + ", the model " + outcomename(e.what) +
           "; it printed: " + a.said;
  if (a.said != e.said) return "printed \"" + a.said + "\" instead of \"" + e.said + "\"";
  if (e.what == outcome::read) {
    // Compared exactly: the reader has to arrive at the same double as the model, with no
    // tolerance.
    if (a.units != e.units || a.radper != TWOPI / e.units) return "lonunits or radians per unit wrong";
    if (!(a.points == e.points)) return "stored " + describe(a.points) + "\n     expected " + describe(e.points);
  }
  return "";
}

} // namespace

checkresult checkreader(readerfn reader, const char* name, const uint8_t* data, size_t size, readermodel model,
                        void (*others)()) {
  checkresult cr;
  auto fail = [&](const std::string& what) {
    cr.problem = what;
    return cr;
  };
  const int64_t n = int64_t(size);
  setshaping(0, 0);
  const readresult a = readonce(reader, name, data, size, n);
  // Decided by the first run alone; the later runs can only add a problem.
  cr.accepted = a.what == outcome::read;
  if (std::string p = differs(a, model(data, size, n)); !p.empty()) return fail(p);

  others();
  const readresult b = readonce(reader, name, data, size, n);
  if (!(b == a)) return fail("the same bytes read differently after other files: " + describe(b.points) + " / " + b.said);

  // Shrunk since its size was taken: from a byte to many blocks more.
  const int64_t claimed = n + 1 + int64_t(size % 7) * (n + 20000);
  // A size of 14 is claimed as 15, and a size of 10 as 10 + 1 + 3 * 20010 = 60041.
  const readresult d = readonce(reader, name, data, size, claimed);
  if (std::string p = differs(d, model(data, size, claimed)); !p.empty())
    return fail("told " + std::to_string(claimed) + " bytes: " + p);

  setshaping(1, 1000);
  const readresult c = readonce(reader, name, data, size, n);
  // Put back before any of the returns below, so that no later check starts with shaping on.
  setshaping(0, 0);
  if (!c.problem.empty()) return fail("shaping: " + c.problem);
  if (c.what == outcome::full || c.what == outcome::outofrange) {
    // More points, or inserted ones, can end a run that read a file, or one
    // that gave up on it only after storing points.
    if (a.what == outcome::rejected && a.said.find("lonunits") == std::string::npos)
      return fail("shaping: the run ended on a file rejected at its header");
    return cr;
  }
  if (c.what != a.what || c.said != a.said) return fail("shaping changed the outcome: " + c.said);
  if (a.what == outcome::read) {
    if (a.points.starts.size() != c.points.starts.size()) return fail("shaping changed the number of strings");
    for (size_t s = 0; s < a.points.starts.size(); s++) {
      const auto [a0, a1] = stringspan(a.points, s);
      const auto [c0, c1] = stringspan(c.points, s);
      // Points between the ends may be dropped or inserted, so only the ends are compared.
      if (!samepoint(a.points.pts[a0], c.points.pts[c0]) || !samepoint(a.points.pts[a1], c.points.pts[c1]))
        return fail("shaping moved the ends of string " + std::to_string(s));
    }
  }
  return cr;
}

void readgoodfiles(const std::vector<uint8_t>& cbd, const std::vector<uint8_t>& kavel, bool kavelfirst) {
  resetprefix();
  msgcapture quiet;
  auto readc = [&] { return readcbd(memfile(cbd.data(), cbd.size()), int64_t(cbd.size()), "other.cbd"); };
  auto readk = [&] { return readkavel(memfile(kavel.data(), kavel.size()), int64_t(kavel.size()), "other.dat"); };
  // Each lambda fills the one memory file when it is called, so the first file is read completely
  // before the second replaces it.
  const bool good = kavelfirst ? readk() && readc() : readc() && readk();
  if (!good) {
    fprintf(stderr, "fuzz checks: a good file was rejected: %s", quiet.text().c_str());
    abort();
  }
  rollback(1);
}

// Changes e itself and returns a copy. Lines already in said, such as the units line, stay ahead
// of the error.
readerexpect rejected(readerexpect& e, const char* name, const char* why) {
  e.what = outcome::rejected;
  e.said += std::string("ERROR: ") + name + " " + why + "\n";
  return e;
}

// Matched against the end of the captured output, so it has to equal the printed line to the
// character, newline included.
const char* const FULLLINE = "ERROR: more than 4194304 points: a larger TOLERANCE or MAXDIST stores fewer\n";

readerexpect storefull(readerexpect& e) {
  e.what = outcome::full;
  e.said += FULLLINE;
  return e;
}

std::vector<uint8_t> readfilebytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
