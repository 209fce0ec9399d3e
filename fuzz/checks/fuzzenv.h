// What the checks share: the stores, a work folder, inputs from memory,
// and a model of how emitstring fills ll. Messages are captured with the
// tool's own msgcapture (common/messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/stores.h"
#include "import/cbdwriter.h"
#include "fuzzcheck.h"

inline bool operator==(const llrec& a, const llrec& b) { return a.lon == b.lon && a.lat == b.lat; }

// Allocates the stores (once) and makes the work folder; returns its path.
// The folder is made in $QUARLEN_FUZZ_TMP, or else on a memory file system
// when there is one, and is removed at exit.
const std::string& fuzzfolder();

// The bytes of the file at path (none when it cannot be read).
std::vector<uint8_t> readfilebytes(const std::string& path);

// An fd at offset 0 holding exactly these bytes: one memory file, reused.
int memfile(const uint8_t* data, size_t size);

// An input's bytes read from the front; bytes past the end read as 0.
struct inputbytes {
  const uint8_t* d;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint32_t byte() { return pos < size ? d[pos++] : 0; }
  uint32_t le(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= byte() << (8 * i);
    return v;
  }
  int32_t s8() { return int8_t(uint8_t(byte())); }
  int32_t s16() { return int16_t(uint16_t(le(2))); }
  int32_t s24() { return int32_t(le(3) << 8) >> 8; }
  int32_t s32() { return int32_t(le(4)); }
};

// A point of the inputs that describe strings, and whether it begins one.
struct inpoint {
  llrec p;
  bool start;
};

// The points that the rest of the input describes at U angles per turn: a
// sequence of commands of one control byte and their operands, starting
// from (0, 0), coordinates adding with wrap-around in 32 bits. Control bit
// 0 starts a new string (the first point always does); bits 1-3 pick a
// step; bits 4-7 repeat it 1 to 16 times:
//   0 the same point again       1 both coordinates + int8
//   2 both + int16               3 both + int24
//   4 longitude = int32, latitude + int8
//   5 latitude = int32, longitude + int8
//   6 longitude + U/2 + int8, latitude + int8 (the half-turn edge)
//   7 longitude + U * int8 + int8, latitude + int8 (whole turns)
std::vector<inpoint> pointcommands(inputbytes& in, int32_t units);

// Run settings for the shaping stages: tolerance in km, maxdist in km.
void setshaping(double tol, double maxdist);

// Every check starts from one record of an earlier file at index 0 (with
// its start bit) that must survive whatever the input does.
constexpr llrec SENTINEL{0x5A5A5A5A, -0x3C3C3C3C};
void resetprefix();

// The records from index from on, with the indices of those with a start
// bit.
struct stored {
  std::vector<llrec> pts;
  std::vector<int32_t> starts;
  bool operator==(const stored&) const = default;
};
stored storedfrom(int32_t from);

// "" when the prefix record is intact and no start bit is set at or past
// numout; else what is wrong.
std::string storeproblem();

// What emitstring makes of strings at tolerance 0 and maxdist 0, point by
// point: a string that outgrows the working polyline is handed over in
// pieces, each further piece beginning with a copy of the last point
// handed over. Records go from index base on; full tells that a hand-over
// would not fit in ll, which ends a run.
struct emitmodel {
  explicit emitmodel(int32_t base) : base(base) {}
  stored out;
  std::vector<llrec> poly;
  int32_t base;
  bool full = false;
  void add(llrec p);  // addpoint
  void flush();       // emitstring, then an empty polyline
private:
  void emit();
};

// The bytes of a KAVEL file of these strings (in the output's own units),
// from the library's writer: the bytes the tool's writer makes of them at
// scale 1.
std::vector<uint8_t> kavelbytes(const std::vector<std::vector<llrec>>& strings, int32_t units);

// A CBD file of these strings: version, byte order, directory before or
// after the point data, long deltas forced.
using cbdshape = cbdlayout;
std::vector<uint8_t> cbdbytes(const std::vector<std::vector<llrec>>& strings, const cbdshape& shape);

std::string describe(const stored& s);

// What a reader does with one file.
enum class outcome { read, rejected, full, outofrange };

// What a model of the format says a reader must do with the bytes at
// tolerance 0 and maxdist 0: the outcome, every line printed, and for a
// file that is read its units per turn and the records stored from index 1.
struct readerexpect {
  outcome what = outcome::read;
  std::string said;
  double units = 0;
  stored points;
};

// The model's verdict that the reader turns the file down: e with the
// outcome rejected and "ERROR: NAME WHY" added to what it says.
readerexpect rejected(readerexpect& e, const char* name, const char* why);

// The line of a run whose store is full, and the model's verdict that
// reading ends there: e with the outcome full and that line added.
extern const char* const FULLLINE;
readerexpect storefull(readerexpect& e);

// "File has lonunits:%f\n".
std::string unitsline(double units);

// What the model says for the bytes when the reader is told the file is
// claimed bytes long (claimed >= size): the file shrank after its size was
// taken.
using readermodel = readerexpect (*)(const uint8_t* data, size_t size, int64_t claimed);

// The model of the KAVEL format (kavelcheck.cpp): a decoder that takes the
// stream one bit at a time and finds codes by their canonical values.
readerexpect kavelmodel(const uint8_t* data, size_t size, int64_t claimed);

// Reads two files that must be good, as the "other files" of checkreader:
// each in turn through its reader, the KAVEL file first when kavelfirst,
// so that the readers' windows, byte order and bit reader all hold
// something else. Aborts when either is rejected; takes their points back.
void readgoodfiles(const std::vector<uint8_t>& cbd, const std::vector<uint8_t>& kavel, bool kavelfirst);

// Runs a reader on the bytes four times: at tolerance 0 and maxdist 0,
// compared with the model; again after others() has read other files,
// which must give the same result; with simplification and inserted
// points, which must keep the outcome (unless the store fills or an
// inserted point falls out of range), the strings and their end points;
// and told a size larger than the bytes, compared with the model again.
// Every time the earlier record and the start bits are checked.
using readerfn = bool (*)(int fd, int64_t size, const char* name);
checkresult checkreader(readerfn reader, const char* name, const uint8_t* data, size_t size, readermodel model,
                        void (*others)());
