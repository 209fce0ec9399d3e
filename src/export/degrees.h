// Angle units to degrees, exactly. A file's units per turn U need not be
// whole (a CBD file has 1296000 x 2^e of them), so it is held as the
// integer whole = U x 2^shift; coordinates are scaled by the same 2^shift
// and every conversion to decimal degrees is done in integers.
#pragma once

#include <cstdint>

struct angleunit {
  double units;     // units per turn, as the reader gave them
  int64_t whole;    // units x 2^shift, a whole number
  int32_t shift;    // 0 for every whole number of units
  int32_t decimals; // decimals of degrees that give every unit value back
};

// Sets u up for a file of that many units per turn. False when units is
// below 1, above 2^53 or not a multiple of 2^-20: no map reader gives such
// a value, and the integer conversions would not hold.
bool makeunit(double units, angleunit& u);

// The smallest d with 360 x 10^d >= U: printed with d decimals, a value
// lies within half of 360/U degrees (half a unit) of the true one, so
// round(degrees x U / 360) is the unit value again. At exactly
// 360 x 10^d = U every unit value has an exact d-decimal form.
int32_t exactdecimals(int64_t whole, int32_t shift);

// A longitude scaled by 2^shift and brought into [-whole/2, whole/2):
// degrees in [-180, 180).
int64_t scaledlon(const angleunit& u, int32_t lon);

// A latitude scaled by 2^shift; latitudes are never wrapped.
inline int64_t scaledlat(const angleunit& u, int32_t lat) { return int64_t(lat) * (int64_t(1) << u.shift); }

// Writes the degrees of a scaled value with n decimals (at most 18),
// rounded to nearest with ties to even, and a terminating 0; returns the
// length. Zero is written without a sign.
int32_t putdeg(char* out, const angleunit& u, int64_t scaled, int32_t n);

// The same for a value already in degrees (an interpolated point).
int32_t putdegd(char* out, double deg, int32_t n);

// The double that the text of putdeg (or putdegd) reads back as: the
// value that a reader of the printed number gets, without the text where
// it can be had exactly without it.
double degvalue(const angleunit& u, int64_t scaled, int32_t n);
double degvalued(double deg, int32_t n);

// Cuts the trailing zeros of a number's decimals, and the point when none
// are left; returns the new length.
int32_t trimzeros(char* s, int32_t len);

// Room for any number these functions write.
constexpr int32_t NUMCHARS = 64;
