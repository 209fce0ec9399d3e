// The SVG picture: well-formed, a 2:1 frame of the whole world, one path
// per string, every point where the projection puts it.
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "export/exportsupport.h"

namespace {

// The d attributes of the paths in the group of strings, in order.
std::vector<std::string> stringpaths(const std::string& svg) {
  std::vector<std::string> out;
  const size_t g = svg.find("<g id=\"strings\"");
  const size_t end = svg.find("</g>", g);
  if (g == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no group of strings";
    return out;
  }
  for (size_t at = svg.find("<path ", g); at != std::string::npos && at < end; at = svg.find("<path ", at + 1)) {
    const size_t d = svg.find(" d=\"", at);
    const size_t close = svg.find('"', d + 4);
    out.push_back(svg.substr(d + 4, close - d - 4));
  }
  return out;
}

// The subpaths of path data as written: M x,y, then L x,y and more x,y
// pairs, or h0 after a lone point.
std::vector<std::vector<std::pair<double, double>>> subpaths(const std::string& d) {
  std::vector<std::vector<std::pair<double, double>>> out;
  size_t i = 0;
  while (i < d.size()) {
    const char c = d[i];
    if (c == 'M') {
      out.emplace_back();
      i++;
    } else if (c == 'L' || c == ' ') {
      i++;
    } else if (c == 'h') {
      EXPECT_EQ(d.substr(i), "h0");
      EXPECT_EQ(out.back().size(), 1u);
      break;
    } else {
      char* e;
      const double x = strtod(d.c_str() + i, &e);
      EXPECT_EQ(*e, ',') << d;
      const double y = strtod(e + 1, &e);
      if (out.empty()) {
        ADD_FAILURE() << "coordinates before M: " << d;
        return out;
      }
      out.back().push_back({x, y});
      i = size_t(e - d.c_str());
    }
  }
  return out;
}

std::string attribute(const std::string& svg, const std::string& tag, const std::string& name) {
  const size_t t = svg.find("<" + tag + " ");
  const size_t a = svg.find(" " + name + "=\"", t);
  const size_t e = svg.find('"', a + name.size() + 3);
  return svg.substr(a + name.size() + 3, e - a - name.size() - 3);
}

TEST(Svg, WellFormedFrameAndOnePathPerString) {
  tempdir t;
  std::mt19937 rng(5);
  const int32_t units = 1296000, half = units / 2;
  strings ss;
  for (int s = 0; s < 40; s++) {
    std::vector<pt> line;
    const int n = s % 7 == 0 ? 1 : 2 + int(rng() % 20);
    // Within a quarter turn of 0: no step is longer than half a turn.
    for (int i = 0; i < n; i++)
      line.push_back({int32_t(rng() % (half + 1)) - half / 2, int32_t(rng() % (half / 2 + 1)) - units / 8});
    ss.push_back(line);
  }
  // Near the line, and across it: two subpaths.
  ss.push_back(pts({{half - 3600, 0}, {-half + 3600, 3600}}));
  writestrings(t.file("x.dat"), ss, units);
  const strings decoded = kavelstrings(t.file("x.dat"));
  ASSERT_EQ(runexport({t.file("x.dat"), t.file("x.svg")}).status, 0);
  const std::string svg = readtext(t.file("x.svg"));

  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_EQ(std::stod(attribute(svg, "svg", "width")), 2 * std::stod(attribute(svg, "svg", "height")));
  EXPECT_EQ(attribute(svg, "svg", "viewBox"), "-180 -90 360 180");
  EXPECT_EQ(attribute(svg, "rect", "width"), "360");
  EXPECT_EQ(attribute(svg, "rect", "height"), "180");

  const std::vector<std::string> paths = stringpaths(svg);
  ASSERT_EQ(paths.size(), decoded.size());
  for (size_t s = 0; s < paths.size(); s++) {
    const auto parts = subpaths(paths[s]);
    ASSERT_FALSE(parts.empty()) << paths[s];
    EXPECT_EQ(parts.size(), s + 1 == paths.size() ? 2u : 1u) << paths[s];
    size_t k = 0;
    for (const auto& part : parts) {
      for (const auto& [x, y] : part) {
        ASSERT_TRUE(x >= -180 && x <= 180 && y >= -90 && y <= 90) << paths[s];
        // Points come in order; the crossing ends lie on the frame's edges.
        if (std::fabs(x) == 180 && parts.size() > 1) continue;
        ASSERT_LT(k, decoded[s].size());
        const pt p = decoded[s][k++];
        EXPECT_NEAR(x, wrapunits(p.lon, units) * 360.0 / units, 0.0005 + 1e-9) << paths[s];
        EXPECT_NEAR(y, -p.lat * 360.0 / units, 0.0005 + 1e-9) << paths[s];
      }
    }
    EXPECT_EQ(k, decoded[s].size()) << paths[s];
  }
  // At most three decimals in the picture, whatever the unit.
  for (const std::string& d : paths) {
    for (size_t p = d.find('.'); p != std::string::npos; p = d.find('.', p + 1)) {
      size_t n = 0;
      while (p + 1 + n < d.size() && isdigit(static_cast<unsigned char>(d[p + 1 + n]))) n++;
      EXPECT_LE(n, 3u) << d;
    }
  }
  EXPECT_EQ(paths.back(), "M179,0L180,-0.5M-180,-0.5L-179,-1");
  if (!pythonpath().empty()) {
    const runresult r = checkwellformed(t.file("x.svg"));
    EXPECT_EQ(r.out, "ok " + std::to_string(decoded.size()) + "\n");
  }
}

TEST(Svg, EmptyFileIsStillAPicture) {
  tempdir t;
  writestrings(t.file("e.dat"), {}, 16384);
  ASSERT_EQ(runexport({t.file("e.dat"), t.file("e.svg")}).status, 0);
  const std::string svg = readtext(t.file("e.svg"));
  EXPECT_TRUE(stringpaths(svg).empty());
  EXPECT_NE(svg.find("<path id=\"graticule\""), std::string::npos);
  if (!pythonpath().empty()) {
    EXPECT_EQ(checkwellformed(t.file("e.svg")).out, "ok 0\n");
  }
}

TEST(Svg, GraticuleEveryThirtyDegrees) {
  tempdir t;
  writestrings(t.file("g.dat"), {pts({{2, 0}, {1, 1}})}, 360);
  ASSERT_EQ(runexport({t.file("g.dat"), t.file("g.svg")}).status, 0);
  const std::string svg = readtext(t.file("g.svg"));
  const size_t g = svg.find("<path id=\"graticule\"");
  ASSERT_NE(g, std::string::npos);
  const std::string d = attribute(svg.substr(g), "path", "d");
  std::string want;
  for (int lon = -150; lon <= 150; lon += 30) want += "M" + std::to_string(lon) + ",-90V90";
  for (int lat = -60; lat <= 60; lat += 30) want += "M-180," + std::to_string(lat) + "H180";
  EXPECT_EQ(d, want);
  EXPECT_EQ(stringpaths(svg), std::vector<std::string>{"M2,0L1,-1"});
}

} // namespace
