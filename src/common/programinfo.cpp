#include "common/programinfo.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>

#include "common/messages.h"
#include "quarlen/quarlen.h"

// The library's version, which is the project's.
const char* const VERSION = quarlen_version();

bool answeredinfo(int argc, char** argv, const char* program, const char* help) {
  if (argc < 2) return false;
  const char* a = argv[1];
  if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
    say("%s", help);
    return true;
  }
  if (strcmp(a, "--version") == 0) {
    say("%s %s\n", program, VERSION);
    return true;
  }
  return false;
}

const char* degreesign() {
  // Only the character set is looked at, and only here: everything else
  // the programs do (number parsing, the case of letters) stays in the
  // "C" locale.
  const char* now = setlocale(LC_CTYPE, nullptr);
  const std::string saved = now ? now : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "")) utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  setlocale(LC_CTYPE, saved.c_str());
  return utf8 ? "\xC2\xB0" : "\xF8";
}
