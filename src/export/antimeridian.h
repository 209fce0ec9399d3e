// Cutting a string where it crosses the antimeridian, so that no segment
// is drawn the long way round across the whole map.
#pragma once

#include <cstdint>
#include <vector>

#include "common/stores.h"
#include "export/degrees.h"

// The strings' points are records of a point array pts (the run's ll, or
// any other array of records in the file's units).

// One position of a drawn part: a point of the string, or a crossing at
// longitude 180 (side 1) or -180 (side -1) with a latitude in file units.
struct partpos {
  int32_t point; // index in pts, or -1 for a crossing
  int32_t side;
  double lat;
};

// Cuts the string pts[first] .. pts[first + n - 1] (n >= 2) into parts:
// part k is pos[ends[k - 1]] .. pos[ends[k] - 1] (ends[-1] taken as 0).
//
// Between neighbours p and q (longitudes already in [-180, 180)) the step
// is the short way round: when q lies more than half a turn east of p the
// step goes west across -180, when more than half a turn west of it the
// step goes east across 180. A step of exactly half a turn is not cut: the
// two ways are equally long, and the straight line between the two values
// is kept. At a crossing the latitude is interpolated linearly in
// longitude and latitude along the short way; the part ends at the
// crossing on p's side (180 or -180) and the next part begins at it on q's
// side.
//
// A point that lies on -180 itself is the crossing when the step leaves it
// westwards or arrives at it eastwards; then it is not repeated, and a
// part that would hold nothing but that one position is left out (its
// point is the first or last position of the part beside it, at 180).
void cutstring(const angleunit& u, const llrec* pts, int32_t first, int32_t n, std::vector<partpos>& pos,
               std::vector<int32_t>& ends);
inline void cutstring(const angleunit& u, int32_t first, int32_t n, std::vector<partpos>& pos,
                      std::vector<int32_t>& ends) {
  cutstring(u, ll, first, n, pos, ends);
}

// The longitude and the latitude of a position in degrees with n decimals;
// the latitude negated when down is set (for a picture's y axis).
int32_t putposlon(char* out, const angleunit& u, const llrec* pts, const partpos& p, int32_t n);
int32_t putposlat(char* out, const angleunit& u, const llrec* pts, const partpos& p, int32_t n, bool down);
inline int32_t putposlon(char* out, const angleunit& u, const partpos& p, int32_t n) {
  return putposlon(out, u, ll, p, n);
}
inline int32_t putposlat(char* out, const angleunit& u, const partpos& p, int32_t n, bool down) {
  return putposlat(out, u, ll, p, n, down);
}

// The same two numbers as the doubles that their text reads back as.
void posdegrees(const angleunit& u, const llrec* pts, const partpos& p, int32_t n, double& lon, double& lat);
