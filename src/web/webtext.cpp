// What the export's text writers (geojson.cpp) need inside the package's
// WebAssembly module, where there are no files: the stores they read, and
// a text sink that hands each block to JavaScript (the import "text" of
// module "quarlen") instead of writing it.
#include <vector>

#include "common/stores.h"
#include "export/joinstrings.h"
#include "export/textout.h"

llrec* ll = nullptr;
int32_t numout = 0;
std::vector<int32_t> strfirst;

__attribute__((import_module("quarlen"), import_name("text"))) extern "C" void pagetext(const char* s, size_t n);

outfile::~outfile() {}

bool textopen(textout& t, const std::string&) {
  t.buf.clear();
  t.buf.reserve(1u << 21);
  return true;
}

void textdrain(textout& t) {
  pagetext(t.buf.data(), t.buf.size());
  t.buf.clear();
}

bool textclose(textout& t) {
  textdrain(t);
  return true;
}
