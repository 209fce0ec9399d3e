#include "export/antimeridian.h"


static bool samecrossing(const partpos& a, const partpos& b) {
  return a.point < 0 && b.point < 0 && a.side == b.side && a.lat == b.lat;
}

// Ends the part being built at the end of pos. A part of one position is
// taken back; when the parts on both sides of it meet at the same crossing
// (a string that touches -180 from the east and turns back), they are one
// part, and the next one continues the last part closed.
static void closepart(std::vector<partpos>& pos, std::vector<int32_t>& ends) {
  const int32_t begin = ends.empty() ? 0 : ends.back();
  if (int32_t(pos.size()) - begin >= 2) ends.push_back(int32_t(pos.size()));
  else pos.resize(size_t(begin));
}

static void openpart(std::vector<partpos>& pos, std::vector<int32_t>& ends, const partpos& start) {
  if (!ends.empty() && int32_t(pos.size()) == ends.back() && samecrossing(pos.back(), start)) {
    ends.pop_back(); // the part before goes on
    return;
  }
  pos.push_back(start);
}

void cutstring(const angleunit& u, const llrec* pts, int32_t first, int32_t n, std::vector<partpos>& pos, std::vector<int32_t>& ends) {
  pos.clear();
  ends.clear();
  const int64_t whole = u.whole;
  int64_t xp = scaledlon(u, pts[first].lon);
  pos.push_back({first, 0, 0});
  for (int32_t i = first + 1; i < first + n; i++) {
    const int64_t xq = scaledlon(u, pts[i].lon);
    const int64_t d = xq - xp;
    if (2 * d > whole || 2 * d < -whole) {
      // t = num / den of the way from p to q, where the line is crossed.
      const bool east = d < 0;
      const int64_t num = east ? whole - 2 * xp : 2 * xp + whole;
      const int64_t den = east ? 2 * (d + whole) : 2 * (whole - d);
      const int32_t latp = pts[i - 1].lat, latq = pts[i].lat;
      double lat;
      if (num == 0) lat = latp;
      else if (num == den) lat = latq;
      else lat = double(latp) + double(int64_t(latq) - latp) * double(num) / double(den);
      const int32_t near = east ? 1 : -1;
      if (num != 0) pos.push_back({-1, near, lat}); // else p is on -180 itself
      closepart(pos, ends);
      if (num == den) {
        openpart(pos, ends, {i, 0, 0}); // q is on -180 itself
      } else {
        openpart(pos, ends, {-1, -near, lat});
        pos.push_back({i, 0, 0});
      }
    } else {
      pos.push_back({i, 0, 0});
    }
    xp = xq;
  }
  closepart(pos, ends);
}

int32_t putposlon(char* out, const angleunit& u, const llrec* pts, const partpos& p, int32_t n) {
  if (p.point >= 0) return putdeg(out, u, scaledlon(u, pts[p.point].lon), n);
  return putdegd(out, p.side > 0 ? 180.0 : -180.0, n);
}

int32_t putposlat(char* out, const angleunit& u, const llrec* pts, const partpos& p, int32_t n, bool down) {
  if (p.point >= 0) {
    const int64_t y = scaledlat(u, pts[p.point].lat);
    return putdeg(out, u, down ? -y : y, n);
  }
  const double deg = p.lat * 360.0 / u.units;
  return putdegd(out, down ? -deg : deg, n);
}

void posdegrees(const angleunit& u, const llrec* pts, const partpos& p, int32_t n, double& lon, double& lat) {
  if (p.point >= 0) {
    lon = degvalue(u, scaledlon(u, pts[p.point].lon), n);
    lat = degvalue(u, scaledlat(u, pts[p.point].lat), n);
  } else {
    lon = degvalued(p.side > 0 ? 180.0 : -180.0, n);
    lat = degvalued(p.lat * 360.0 / u.units, n);
  }
}
