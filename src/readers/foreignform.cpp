#include "readers/foreignform.h"

#include <cstring>

#include "common/names.h"
#include "common/sysio.h"

// The form that the first bytes of a file show, or NULL.
static const char* formbybytes(const char* b, size_t n) {
  if (n >= 4 && memcmp(b, "\x00\x00\x27\x0a", 4) == 0) return "a Shapefile";
  if (n >= 16 && memcmp(b, "SQLite format 3", 16) == 0) return "a GeoPackage";
  if (n >= 4 && memcmp(b, "fgb\x03", 4) == 0) return "FlatGeobuf";
  // The white space JSON allows before its text (memchr, not strchr: a 0
  // byte is not white space, and strchr would find the string's own end).
  size_t i = 0;
  while (i < n && memchr(" \t\r\n", b[i], 4)) i++;
  if (i == n || b[i] != '{') return nullptr;
  const std::string text(b + i, n - i);
  if (text.find("\"Topology\"") != std::string::npos) return "TopoJSON";
  if (text.find("\"type\"") != std::string::npos) return "GeoJSON";
  return nullptr;
}

std::string importhint(int fd, const char* name) {
  char b[4096];
  const size_t n = preadfull(fd, b, sizeof b, 0);
  const char* form = formbybytes(b, n);
  if (!form) {
    static const struct {
      const char* ending;
      const char* form;
    } endings[] = {{".geojson", "GeoJSON"}, {".geojsonl", "GeoJSON"}, {".topojson", "TopoJSON"},
                   {".shp", "a Shapefile"}, {".shx", "a Shapefile"}, {".dbf", "a Shapefile"},
                   {".gpkg", "a GeoPackage"}, {".fgb", "FlatGeobuf"}};
    for (const auto& e : endings)
      if (endsin(name, e.ending)) form = e.form;
  }
  return form ? std::string(" (it looks like ") + form + ": quarlen-import converts it to CBD)" : std::string();
}
