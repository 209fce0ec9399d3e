#include "export/geojson.h"

#include <cstdio>
#include <vector>

#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/joinstrings.h"
#include "export/textout.h"

// One position as [lon,lat], every coordinate with the unit's decimals.
static void putposition(textout& t, const angleunit& u, const partpos& p) {
  char num[NUMCHARS];
  put(t, "[", 1);
  put(t, num, size_t(putposlon(num, u, p, u.decimals)));
  put(t, ",", 1);
  put(t, num, size_t(putposlat(num, u, p, u.decimals, false)));
  put(t, "]", 1);
}

static void putpart(textout& t, const angleunit& u, const std::vector<partpos>& pos, int32_t from, int32_t to) {
  put(t, "[", 1);
  for (int32_t k = from; k < to; k++) {
    if (k > from) put(t, ",", 1);
    putposition(t, u, pos[size_t(k)]);
  }
  put(t, "]", 1);
}

bool writegeojson(const char* name, const angleunit& u) {
  textout t;
  if (!textopen(t, name)) return false;
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  // One feature to a line, so that files can be compared line by line.
  put(t, "{\"type\":\"FeatureCollection\",\"features\":[");
  for (int32_t s = 0; s < numstrings(); s++) {
    const int32_t first = strfirst[size_t(s)], n = strfirst[size_t(s) + 1] - first;
    char head[128];
    snprintf(head, sizeof head, "%s\n{\"type\":\"Feature\",\"properties\":{\"index\":%ld,\"points\":%ld},\"geometry\":",
             s > 0 ? "," : "", long(s), long(n));
    put(t, head);
    if (n == 1) {
      // GeoJSON wants two positions in a LineString; GIS programs that
      // keep one kind of geometry per layer then take every feature.
      put(t, "{\"type\":\"LineString\",\"coordinates\":[");
      putposition(t, u, {first, 0, 0});
      put(t, ",", 1);
      putposition(t, u, {first, 0, 0});
      put(t, "]");
    } else {
      cutstring(u, first, n, pos, ends);
      if (ends.size() == 1) {
        put(t, "{\"type\":\"LineString\",\"coordinates\":");
        putpart(t, u, pos, 0, ends[0]);
      } else {
        put(t, "{\"type\":\"MultiLineString\",\"coordinates\":[");
        for (size_t k = 0; k < ends.size(); k++) {
          if (k > 0) put(t, ",", 1);
          putpart(t, u, pos, k == 0 ? 0 : ends[k - 1], ends[k]);
        }
        put(t, "]");
      }
    }
    put(t, "}}");
  }
  put(t, "\n]}\n");
  return textclose(t);
}
