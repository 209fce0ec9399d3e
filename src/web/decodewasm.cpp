// The decoder of the JavaScript package (js/), compiled to WebAssembly:
// a KAVEL file in memory to the arrays that decode() returns, through the
// library's own reader, and strings back to the export's GeoJSON text
// through the export's own writer, so that the browser reads and prints
// exactly what the tool does.
//
// js/index.js keeps one instance for its decode() calls: a fresh one
// costs about as much as decoding a world map, most of it in memory that
// the system maps page by page as it is first written. So each call frees
// all it took, failed or not, but for the arrays it returns; JavaScript
// copies those out and hands them back with wrelease (the next wdecode
// frees them too), and the next call decodes into the same memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/stores.h"
#include "export/degrees.h"
#include "export/geojson.h"
#include "export/joinstrings.h"
#include "quarlen/quarlen.h"

// What wdecode leaves for the caller, at fixed offsets: js/index.js reads
// these fields by them.
struct decoded {
  int32_t status;   // a quarlen_status
  int32_t units;    // units per turn
  int32_t points;   // points in lon and lat
  int32_t strings;  // strings, entries of offsets
  int32_t lon, lat; // addresses of the arrays
  int32_t offsets;  // address of the strings' first points
  char message[256];
};
static_assert(offsetof(decoded, message) == 28);

static decoded result;

// The block of lon, lat and first that the last wdecode returned, or null.
static void* arrays = nullptr;

// Fails with the library's way of telling an error.
static decoded* failed(const quarlen_error& e) {
  result.status = e.code;
  snprintf(result.message, sizeof result.message, "%s", e.message);
  return &result;
}

static decoded* nomemory() {
  result.status = QUARLEN_ERR_MEMORY;
  snprintf(result.message, sizeof result.message, "not enough memory for the points");
  return &result;
}

extern "C" {

// Decodes the file that the caller serves as descriptor FILEFD (js/index.js
// answers the module's reads of it from the bytes it was given): the
// reader's window takes it block by block, so the file is never copied
// whole into this memory, which each call has to take fresh.
constexpr int FILEFD = 3;

// Frees the arrays of the last wdecode.
__attribute__((export_name("wrelease"))) void wrelease() {
  free(arrays);
  arrays = nullptr;
}

__attribute__((export_name("wdecode"))) decoded* wdecode() {
  wrelease();
  quarlen_error e = QUARLEN_ERROR_INIT;
  quarlen_reader* r = nullptr;
  if (quarlen_reader_open_fd(FILEFD, &r, &e) != QUARLEN_OK) return failed(e);
  const size_t n = size_t(quarlen_reader_point_count(r));
  // One block for the three arrays, so that the memory grows once: lon,
  // lat and the strings' first points, n entries each.
  int32_t* lon = n <= (SIZE_MAX - 4) / 12 ? static_cast<int32_t*>(malloc(12 * n + 4)) : nullptr;
  if (!lon) {
    quarlen_reader_close(r);
    return nomemory();
  }
  int32_t* lat = lon + n;
  uint32_t* first = reinterpret_cast<uint32_t*>(lat + n);
  size_t nstrings = 0;
  const quarlen_status st = quarlen_reader_read_offsets(r, lon, lat, first, n, &nstrings, &e);
  result.units = quarlen_reader_units(r);
  quarlen_reader_close(r);
  if (st != QUARLEN_OK) {
    free(lon);
    return failed(e);
  }
  arrays = lon;
  result.status = QUARLEN_OK;
  result.points = int32_t(n);
  result.strings = int32_t(nstrings);
  result.lon = int32_t(reinterpret_cast<uintptr_t>(lon));
  result.lat = int32_t(reinterpret_cast<uintptr_t>(lat));
  result.offsets = int32_t(reinterpret_cast<uintptr_t>(first));
  result.message[0] = 0;
  return &result;
}

// Room for the strings that wgeojson prints: n points in ll (set by the
// caller as lon, lat pairs) and nstrings + 1 entries of strfirst.
__attribute__((export_name("wstrings"))) llrec* wstrings(int32_t n, int32_t nstrings) {
  ll = static_cast<llrec*>(malloc(sizeof(llrec) * size_t(n) + 8));
  numout = n;
  strfirst.assign(size_t(nstrings) + 1, 0);
  strfirst[size_t(nstrings)] = n;
  return ll;
}

__attribute__((export_name("wfirsts"))) int32_t* wfirsts() { return strfirst.data(); }

// The GeoJSON text of the strings in ll, handed to the page in pieces
// (textout, in webtext.cpp). False when units is no unit.
__attribute__((export_name("wgeojson"))) int32_t wgeojson(int32_t units) {
  angleunit u;
  if (!makeunit(double(units), u)) return 0;
  return writegeojson("", u);
}
}
