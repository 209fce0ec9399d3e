// Properties that every input must keep, one check per fuzz target. The
// libFuzzer targets call them on generated inputs; the regression tests
// replay kept inputs and the seeds through the very same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct checkresult {
  std::string problem;   // "" when every property held, else what failed
  bool accepted = false; // read (readers), listed (file list), written (round trip)
};

// The CBD reader on arbitrary bytes, compared with an independent parse.
checkresult checkcbd(const uint8_t* data, size_t size);
// The KAVEL reader on arbitrary bytes, compared with a bit-by-bit decoder.
checkresult checkkavel(const uint8_t* data, size_t size);
// The list file splitter and the directory search on an arbitrary list
// file, in a fixed folder tree.
checkresult checkfilelist(const uint8_t* data, size_t size);
// Arbitrary strings of points at any number of angles, written and read back.
checkresult checkroundtrip(const uint8_t* data, size_t size);
// The library's reader on arbitrary bytes in memory, compared with the
// bit-by-bit decoder and with the tool's reader.
checkresult checklib(const uint8_t* data, size_t size);
// One string simplified every way the program can take it (the bound on
// and off, each scan the processor has), compared with a plain recursion.
checkresult checksimplify(const uint8_t* data, size_t size);

using checkfn = checkresult (*)(const uint8_t*, size_t);

// The targets by name: "cbd", "kavel", "filelist", "roundtrip", "lib",
// "simplify".
extern const char* const targetnames[6];
checkfn checkfor(const std::string& target); // nullptr for an unknown name

// Small inputs the project makes itself, to start each target from.
struct seedinput {
  std::string name;
  std::vector<uint8_t> bytes;
  bool accepted; // what the check must report for it
};
std::vector<seedinput> seedsfor(const std::string& target);
