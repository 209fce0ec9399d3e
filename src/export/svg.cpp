#include "export/svg.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/joinstrings.h"
#include "export/textout.h"

// x,y of one position, shortest form.
static void putxy(textout& t, const angleunit& u, const partpos& p, int32_t n) {
  char num[NUMCHARS];
  put(t, num, size_t(trimzeros(num, putposlon(num, u, p, n))));
  put(t, ",", 1);
  put(t, num, size_t(trimzeros(num, putposlat(num, u, p, n, true))));
}

static void putgraticule(textout& t) {
  put(t, "<path id=\"graticule\" fill=\"none\" stroke=\"#cfd6dd\" stroke-width=\"0.2\" d=\"");
  char seg[64];
  for (int32_t lon = -150; lon <= 150; lon += 30) {
    snprintf(seg, sizeof seg, "M%ld,-90V90", long(lon));
    put(t, seg);
  }
  for (int32_t lat = -60; lat <= 60; lat += 30) {
    snprintf(seg, sizeof seg, "M-180,%ldH180", long(lat));
    put(t, seg);
  }
  put(t, "\"/>\n");
}

bool writesvg(const char* name, const angleunit& u) {
  textout t;
  if (!textopen(t, name)) return false;
  const int32_t n = std::min(u.decimals, SVGDECIMALS);
  char line[256];
  put(t, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1440\" height=\"720\" viewBox=\"-180 -90 360 180\">\n");
  snprintf(line, sizeof line, "<title>%ld strings, %ld points</title>\n", long(numstrings()), long(numout));
  put(t, line);
  put(t, "<rect x=\"-180\" y=\"-90\" width=\"360\" height=\"180\" fill=\"#f7f6f1\"/>\n");
  putgraticule(t);
  // Round caps and joins, so that a one-point string shows as a dot.
  put(t, "<g id=\"strings\" fill=\"none\" stroke=\"#1c2a39\" stroke-width=\"0.25\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\">\n");
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  for (int32_t s = 0; s < numstrings(); s++) {
    const int32_t first = strfirst[size_t(s)], count = strfirst[size_t(s) + 1] - first;
    put(t, "<path d=\"");
    if (count == 1) {
      put(t, "M", 1);
      putxy(t, u, {first, 0, 0}, n);
      put(t, "h0");
    } else {
      cutstring(u, first, count, pos, ends);
      int32_t from = 0;
      for (const int32_t to : ends) {
        for (int32_t k = from; k < to; k++) {
          put(t, k == from ? "M" : k == from + 1 ? "L" : " ", 1);
          putxy(t, u, pos[size_t(k)], n);
        }
        from = to;
      }
    }
    put(t, "\"/>\n");
  }
  put(t, "</g>\n</svg>\n");
  return textclose(t);
}
