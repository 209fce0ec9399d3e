#include "common/stores.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

#include "common/largepages.h"

llrec* ll = nullptr;
uint8_t* polineto = nullptr;
int32_t numout = 0;

std::string filenames[MAXFILES];
int32_t numfiles = 0;

int32_t filestart[MAXFILES];
double filescale[MAXFILES];

int32_t plon[MAXPOLY];
int32_t plat[MAXPOLY];
int32_t pnum = 0;

int32_t keep[MAXPOLY];

double lonunits = 0;
double radperunit = 0;
const char* curname = "";
const char* curlist = nullptr;

double tolerance = 0;
double maxdist2 = 0;
int32_t olonunits = 0;

void rollback(int32_t start) {
  for (int32_t i = start; i < numout; i++)
    polineto[i >> 3] &= uint8_t(~(1u << (i & 7)));
  numout = start;
}

// The store ll is mapped in whole 2 MiB pages where the system offers
// them: a run that fills it then takes 16 page faults instead of 8192, each
// clearing a large page at once. Its pages are still only touched as
// points arrive.
constexpr size_t LLBYTES = sizeof(llrec) * LLMAX;

static llrec* mapstore() {
  void* p = mmap(nullptr, LLBYTES + LARGEPAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Keep the part that starts on a large page's boundary.
  uint8_t* const base = static_cast<uint8_t*>(p);
  uint8_t* const start = base + ((LARGEPAGE - reinterpret_cast<uintptr_t>(base) % LARGEPAGE) % LARGEPAGE);
  if (start > base) munmap(base, size_t(start - base));
  const size_t tail = size_t(base + LLBYTES + LARGEPAGE - (start + LLBYTES));
  if (tail > 0) munmap(start + LLBYTES, tail);
  largepages(start, LLBYTES);
  return reinterpret_cast<llrec*>(start);
}

bool allocstores(const char** which) {
  freestores();
  ll = mapstore();
  if (!ll) {
    *which = "ll";
    return false;
  }
  polineto = new (std::nothrow) uint8_t[LLMAX / 8]();
  if (!polineto) {
    freestores();
    *which = "polineto";
    return false;
  }
  numout = 0;
  return true;
}

void freestores() {
  if (ll) munmap(ll, LLBYTES);
  delete[] polineto;
  ll = nullptr;
  polineto = nullptr;
}
