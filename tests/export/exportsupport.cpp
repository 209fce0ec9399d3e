/*
 * Runs the exporter, in process or as a program, and turns the decimal degrees it prints back into
 * integer units for comparison with the input points. The conversions share no state: unitsof
 * stays in 128-bit integers, so no floating-point error can hide a wrong digit, while
 * unitsofdouble accepts that error on purpose.
 */
#include "export/exportsupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "common/messages.h"
#include "common/stores.h"
#include "export/exportrun.h"
#include "writer/encoder.h"

runresult runexport(const std::vector<std::string>& args) { return runinprocess(exportmain, "quarlen-export", args); }

runresult runexportexe(const std::vector<std::string>& args, const std::string& cwd) {
  return runprogram(QUARLEN_EXPORT_EXE, args, cwd);
}

using i128 = __int128;

bool unitsof(const std::string& num, const angleunit& u, int64_t& value, bool scaled) {
  size_t i = 0;
  const bool neg = !num.empty() && num[0] == '-';
  if (neg) i++;
  i128 digits = 0;
  // -1 until a point is seen, then the count of decimals; a second point therefore fails the digit
  // test.
  int32_t after = -1;
  bool any = false;
  for (; i < num.size(); i++) {
    const char c = num[i];
    if (c == '.' && after < 0) {
      after = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = digits * 10 + (c - '0');
    any = true;
    if (after >= 0) after++;
  }
  // Turns down "", "-" and "5.", which has a point but no decimals.
  if (!any || after == 0 || digits > (i128(1) << 100)) return false;
  // degrees = digits / 10^after; value = degrees x whole / (360 x 2^shift),
  // scaled value = degrees x whole / 360.
  i128 den = 360;
  for (int32_t k = 0; k < std::max(after, 0); k++) den *= 10;
  if (!scaled) den <<= u.shift;
  const i128 a = digits * u.whole;
  i128 q = a / den;
  const i128 r = a % den;
  // Ties go to even, as nearbyint does by default: with 360 units, 0.5 gives 0 and 1.5 gives 2.
  if (2 * r > den || (2 * r == den && (q & 1))) q++;
  value = int64_t(neg ? -q : q);
  return true;
}

int64_t unitsofdouble(const std::string& num, const angleunit& u) {
  return int64_t(std::nearbyint(strtod(num.c_str(), nullptr) * u.units / 360));
}

int32_t decimalsof(const std::string& num) {
  const size_t p = num.find('.');
  return p == std::string::npos ? 0 : int32_t(num.size() - p - 1);
}

int64_t wrapunits(int64_t v, int64_t units) {
  // The k with 2(v - kU) in [-U, U).
  const i128 t = i128(2) * v + units, d = i128(2) * units;
  i128 k = t / d;
  // Division truncates toward zero, so a negative inexact quotient is lowered to the floor: for U
  // = 3600, -1801 gives k = -1 and 1799, while 1800 gives -1800.
  if (t % d != 0 && t < 0) k--;
  return int64_t(v - k * units);
}

std::string pythonpath() { return QUARLEN_PYTHON; }

runresult checkwellformed(const std::string& path) {
  return runprogram(pythonpath(), {QUARLEN_EXPORT_TESTS "/wellformed.py", path});
}
