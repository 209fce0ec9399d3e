/*
 * Parses numeric argument text; each failed check prints its own line and leaves the caller's
 * value unchanged.
 */
#include "driver/arguments.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "common/messages.h"
#include "common/stores.h"
#include "writer/kavelformat.h"

bool readnumber(const char* text, const char* what, double& value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod skips leading white space; a number is the whole text.
  if (*text == 0 || std::isspace(static_cast<unsigned char>(*text)) || *end != 0 || !std::isfinite(v)) {
    say("ERROR: %s is not a number: %s\n", what, text);
    return false;
  }
  value = v;
  return true;
}

bool readangles(const char* text, int32_t& value) {
  double v;
  if (!readnumber(text, "# angles", v)) return false;
  // 1e3 passes as 1000, while 2.5 differs from its floor, 2, and is refused.
  if (v != std::floor(v)) {
    say("ERROR: # angles is not a whole number: %s\n", text);
    return false;
  }
  // The range is checked on the double, before the cast, since converting an out-of-range double
  // to int32_t is undefined.
  if (v >= MAXANGLES) {
    say("olonunits must be < 33554432 because huffman code only reads 25 bits\n");
    return false;
  }
  if (v < 1) {
    say("ERROR: # angles must be at least 1\n");
    return false;
  }
  value = int32_t(v);
  return true;
}
