#include "export/degrees.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using i128 = __int128;

static i128 pow10(int32_t n) {
  i128 p = 1;
  for (int32_t i = 0; i < n; i++) p *= 10;
  return p;
}

int32_t exactdecimals(int64_t whole, int32_t shift) {
  const i128 need = whole;
  const i128 perdegree = i128(360) << shift;
  int32_t d = 0;
  while (perdegree * pow10(d) < need) d++;
  return d;
}

bool makeunit(double units, angleunit& u) {
  if (!(units >= 1 && units <= 9007199254740992.0)) return false;
  double v = units;
  int32_t shift = 0;
  while (v != std::floor(v)) {
    if (shift == 20) return false;
    v *= 2; // exact: only the exponent changes
    shift++;
  }
  u.units = units;
  u.whole = int64_t(v);
  u.shift = shift;
  u.decimals = exactdecimals(u.whole, shift);
  return true;
}

int64_t scaledlon(const angleunit& u, int32_t lon) {
  int64_t m = scaledlat(u, lon) % u.whole;
  if (m < 0) m += u.whole;
  if (2 * m >= u.whole) m -= u.whole;
  return m;
}

// Writes a count of 10^-n degrees as a decimal number.
static int32_t putfixed(char* out, i128 q, int32_t n) {
  const bool neg = q < 0;
  if (neg) q = -q;
  const i128 p = pow10(n);
  const unsigned long long ip = (unsigned long long)(q / p), fp = (unsigned long long)(q % p);
  if (n == 0) return snprintf(out, NUMCHARS, "%s%llu", neg ? "-" : "", ip);
  return snprintf(out, NUMCHARS, "%s%llu.%0*llu", neg ? "-" : "", ip, int(n), fp);
}

// a / b rounded to the nearest whole number, ties to even (b > 0).
template <class T> static T nearestquotient(T a, T b) {
  T q = a / b, r = a % b;
  if (r < 0) {
    r = -r;
    if (2 * r > b || (2 * r == b && (q & 1))) q--;
  } else if (2 * r > b || (2 * r == b && (q & 1))) {
    q++;
  }
  return q;
}

// round(scaled x 360 x 10^n / whole), ties to even: the value in units of
// 10^-n degrees. The product stays below 2^51 x 2^9 x 10^18 < 2^120; in 64
// bits where it fits them, which it does for every value of a file of at
// most 2^31 whole units per turn at its own decimals.
static i128 degcount(const angleunit& u, int64_t scaled, int32_t n) {
  constexpr int64_t small = int64_t(1) << 31;
  if (n <= 6 && scaled > -small && scaled < small && u.whole < small) {
    static constexpr int64_t p10[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    return nearestquotient<int64_t>(scaled * 360 * p10[n], u.whole);
  }
  return nearestquotient<i128>(i128(scaled) * 360 * pow10(n), u.whole);
}

int32_t putdeg(char* out, const angleunit& u, int64_t scaled, int32_t n) {
  return putfixed(out, degcount(u, scaled, n), n);
}

double degvalue(const angleunit& u, int64_t scaled, int32_t n) {
  static constexpr double tens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // For whole units below 2^24 per turn at most 5 decimals, the count of
  // 10^-n degrees in floating point: scaled x 360 x 10^n is exact (below
  // 2^53), and the quotient by the units lies within 2^-28 of the true one
  // (it is below 2^25), closer than any true value that is not a tie comes
  // to a half (1 / (2 x units) >= 2^-25); a tie is exact. So rounding it
  // to the nearest whole number, ties to even, gives degcount's count.
  if (u.shift == 0 && u.whole < (int64_t(1) << 24) && n >= 0 && n <= 5 && scaled >= -(int64_t(1) << 23) &&
      scaled <= (int64_t(1) << 23)) {
    const double q = std::nearbyint(double(scaled) * (360.0 * tens[n]) / double(u.whole));
    return q == 0 ? 0.0 : q / tens[n]; // never -0, which the text does not have
  }
  const i128 q = degcount(u, scaled, n);
  // Both operands exact as doubles: the one rounding of the quotient is
  // the one of reading the decimal text.
  constexpr i128 exact = i128(1) << 53;
  if (n >= 0 && n <= 22 && q > -exact && q < exact) return double(int64_t(q)) / tens[n];
  char text[NUMCHARS];
  putfixed(text, q, n);
  return strtod(text, nullptr);
}

int32_t putdegd(char* out, double deg, int32_t n) {
  int32_t len = snprintf(out, NUMCHARS, "%.*f", int(n), deg);
  if (len <= 0 || len >= NUMCHARS) return snprintf(out, NUMCHARS, "0");
  // A tiny negative value rounds to "-0.00": drop the sign.
  if (out[0] == '-') {
    bool zero = true;
    for (int32_t i = 1; i < len; i++)
      if (out[i] != '0' && out[i] != '.') zero = false;
    if (zero) {
      for (int32_t i = 0; i < len; i++) out[i] = out[i + 1];
      len--;
    }
  }
  return len;
}

int32_t trimzeros(char* s, int32_t len) {
  bool point = false;
  for (int32_t i = 0; i < len; i++)
    if (s[i] == '.') point = true;
  if (!point) return len;
  while (s[len - 1] == '0') len--;
  if (s[len - 1] == '.') len--;
  s[len] = 0;
  return len;
}

double degvalued(double deg, int32_t n) {
  char text[NUMCHARS];
  putdegd(text, deg, n);
  return strtod(text, nullptr);
}
