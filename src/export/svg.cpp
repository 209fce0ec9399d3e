// The picture: a frame of the world in degrees, then one group of paths per
// input, then a legend when there are several. Each input is drawn as soon
// as it is read, in its own unit, so the picture needs no common unit and
// only one input in the stores at a time. Strokes are given in screen
// pixels (non-scaling), so that lines stay thin when a viewer zooms in.
#include "export/svg.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/stores.h"
#include "export/antimeridian.h"
#include "export/joinstrings.h"

const char* const inputcolours[NCOLOURS] = {"#1c2a39", "#1f77b4", "#c0392b", "#2a9d3f",
                                            "#8e44ad", "#d35400", "#7f6a00", "#6c7a89"};

// Every stroke is drawn this many screen pixels wide, at any zoom.
static const char* const NONSCALING = "vector-effect=\"non-scaling-stroke\"";

// x,y of one position, shortest form.
static void putxy(textout& t, const angleunit& u, const partpos& p, int32_t n) {
  char num[NUMCHARS];
  put(t, num, size_t(trimzeros(num, putposlon(num, u, p, n))));
  put(t, ",", 1);
  put(t, num, size_t(trimzeros(num, putposlat(num, u, p, n, true))));
}

// Text as XML character data or an attribute value.
static void putescaped(textout& t, const std::string& s) {
  for (const char c : s) {
    switch (c) {
    case '&': put(t, "&amp;"); break;
    case '<': put(t, "&lt;"); break;
    case '>': put(t, "&gt;"); break;
    case '"': put(t, "&quot;"); break;
    default: put(t, &c, 1);
    }
  }
}

static void putgraticule(textout& t) {
  put(t, "<path id=\"graticule\" fill=\"none\" stroke=\"#cfd6dd\" stroke-width=\"0.6\" ");
  put(t, NONSCALING);
  put(t, " d=\"");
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

bool svgbegin(svgpicture& p, const char* name, const std::vector<std::string>& names) {
  p.names = names;
  p.drawn = 0;
  if (!textopen(p.t, name)) return false;
  put(p.t, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1440\" height=\"720\" viewBox=\"-180 -90 360 180\">\n"
           "<title>");
  for (size_t i = 0; i < names.size(); i++) {
    if (i) put(p.t, ", ");
    putescaped(p.t, names[i]);
  }
  put(p.t, "</title>\n<rect x=\"-180\" y=\"-90\" width=\"360\" height=\"180\" fill=\"#f7f6f1\"/>\n");
  putgraticule(p.t);
  return true;
}

void svgstrings(svgpicture& p, const angleunit& u) {
  textout& t = p.t;
  const size_t k = p.drawn++;
  const int32_t n = std::min(u.decimals, SVGDECIMALS);
  char line[256];
  if (k == 0) snprintf(line, sizeof line, "<g id=\"strings\"");
  else snprintf(line, sizeof line, "<g id=\"strings-%zu\"", k + 1);
  put(t, line);
  // Round caps and joins, so that a one-point string shows as a dot.
  snprintf(line, sizeof line,
           " fill=\"none\" stroke=\"%s\" stroke-width=\"0.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
           inputcolours[k % NCOLOURS]);
  put(t, line);
  std::vector<partpos> pos;
  std::vector<int32_t> ends;
  for (int32_t s = 0; s < numstrings(); s++) {
    const int32_t first = strfirst[size_t(s)], count = strfirst[size_t(s) + 1] - first;
    put(t, "<path ");
    put(t, NONSCALING);
    put(t, " d=\"");
    if (count == 1) {
      put(t, "M", 1);
      putxy(t, u, {first, 0, 0}, n);
      put(t, "h0");
    } else {
      cutstring(u, first, count, pos, ends);
      int32_t from = 0;
      for (const int32_t to : ends) {
        for (int32_t j = from; j < to; j++) {
          put(t, j == from ? "M" : j == from + 1 ? "L" : " ", 1);
          putxy(t, u, pos[size_t(j)], n);
        }
        from = to;
      }
    }
    put(t, "\"/>\n");
  }
  put(t, "</g>\n");
}

// The legend's place and size in degrees: over the South Pacific, left.
constexpr double LEGENDX = -176, LEGENDY = 18, LEGENDROW = 7, FONTSIZE = 4.5;

bool svgend(svgpicture& p) {
  textout& t = p.t;
  if (p.names.size() > 1) {
    size_t longest = 0;
    for (const std::string& s : p.names) longest = std::max(longest, s.size());
    char line[256];
    snprintf(line, sizeof line,
             "<g id=\"legend\" font-family=\"sans-serif\" font-size=\"%g\">\n"
             "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#ffffff\" fill-opacity=\"0.85\" "
             "stroke=\"#cfd6dd\" %s/>\n",
             FONTSIZE, LEGENDX, LEGENDY, 16 + double(longest) * FONTSIZE * 0.55,
             LEGENDROW * double(p.names.size()) + 3, NONSCALING);
    put(t, line);
    for (size_t i = 0; i < p.names.size(); i++) {
      const double y = LEGENDY + 5 + LEGENDROW * double(i);
      snprintf(line, sizeof line, "<path d=\"M%g,%gh8\" stroke=\"%s\" stroke-width=\"3\" %s/>\n", LEGENDX + 3, y,
               inputcolours[i % NCOLOURS], NONSCALING);
      put(t, line);
      snprintf(line, sizeof line, "<text x=\"%g\" y=\"%g\">", LEGENDX + 13, y + FONTSIZE * 0.35);
      put(t, line);
      putescaped(t, p.names[i]);
      put(t, "</text>\n");
    }
    put(t, "</g>\n");
  }
  put(t, "</svg>\n");
  return textclose(t);
}
