#include "common/stores.h"

#include <new>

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

bool allocstores(const char** which) {
  freestores();
  ll = new (std::nothrow) llrec[LLMAX];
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
  delete[] ll;
  delete[] polineto;
  ll = nullptr;
  polineto = nullptr;
}
