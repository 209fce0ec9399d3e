// The SVG picture: well-formed, a 2:1 frame of the whole world, one path
// per string, every point where the projection puts it.
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "export/exportsupport.h"

namespace {

// The d attributes of the paths in a group of strings, in order.
std::vector<std::string> stringpaths(const std::string& svg, const std::string& id = "strings") {
  std::vector<std::string> out;
  const size_t g = svg.find("<g id=\"" + id + "\"");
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
  for (int lon = -150; lon <= 150; lon += 30) want.append("M").append(std::to_string(lon)).append(",-90V90");
  for (int lat = -60; lat <= 60; lat += 30) want.append("M-180,").append(std::to_string(lat)).append("H180");
  EXPECT_EQ(d, want);
  EXPECT_EQ(stringpaths(svg), std::vector<std::string>{"M2,0L1,-1"});
}

// Every stroke keeps its width when the picture is zoomed.
TEST(Svg, StrokesDoNotScale) {
  tempdir t;
  writestrings(t.file("g.dat"), {pts({{2, 0}, {1, 1}}), pts({{5, 5}})}, 360);
  ASSERT_EQ(runexport({t.file("g.dat"), t.file("g.dat"), t.file("g.svg")}).status, 0);
  const std::string svg = readtext(t.file("g.svg"));
  size_t paths = 0;
  for (size_t at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    EXPECT_NE(tag.find(" vector-effect=\"non-scaling-stroke\""), std::string::npos) << tag;
    paths++;
  }
  EXPECT_EQ(paths, 1u + 2 * 2 + 2); // the graticule, two strings twice, two legend keys
}

// Several inputs: one group each in its own colour, in argument order, and
// a legend that names them (as given, escaped for XML).
TEST(Svg, SeveralInputsOneColourEach) {
  tempdir t;
  writestrings(t.file("a&b.dat"), {pts({{2, 0}, {1, 1}})}, 360);
  writestrings(t.file("c.dat"), {pts({{100, 50}, {103, 50}}), pts({{7, 7}})}, 16384);
  writebytes(t.file("d.cbd"), cbdfile(strings{pts({{36000, 0}, {36000, 36000}})}, {}));
  const std::vector<std::string> in = {t.file("a&b.dat"), t.file("c.dat"), t.file("d.cbd")};
  ASSERT_EQ(runexport({in[0], in[1], in[2], t.file("x.svg")}).status, 0);
  const std::string svg = readtext(t.file("x.svg"));
  const std::string esc = t.file("a&amp;b.dat");
  EXPECT_NE(svg.find("<title>" + esc + ", " + in[1] + ", " + in[2] + "</title>"), std::string::npos) << svg;
  const char* ids[] = {"strings", "strings-2", "strings-3"};
  const std::vector<std::string> want[] = {{"M2,0L1,-1"}, {"M2.2,-1.1L2.26,-1.1", "M0.15,-0.15h0"}, {"M10,0L10,-10"}};
  std::vector<std::string> colours;
  for (size_t g = 0; g < 3; g++) {
    const size_t at = svg.find(std::string("<g id=\"") + ids[g] + "\"");
    ASSERT_NE(at, std::string::npos) << ids[g];
    EXPECT_EQ(stringpaths(svg, ids[g]), want[g]) << ids[g];
    colours.push_back(attribute(svg.substr(at), "g", "stroke"));
  }
  EXPECT_NE(colours[0], colours[1]);
  EXPECT_NE(colours[1], colours[2]);
  EXPECT_NE(colours[0], colours[2]);
  // The legend: each name beside a key in its input's colour.
  const size_t legend = svg.find("<g id=\"legend\"");
  ASSERT_GT(legend, svg.find("<g id=\"strings-3\""));
  size_t at = legend;
  for (size_t g = 0; g < 3; g++) {
    at = svg.find("<path ", at + 1);
    EXPECT_EQ(attribute(svg.substr(at), "path", "stroke"), colours[g]);
    at = svg.find("<text ", at);
    const size_t open = svg.find('>', at) + 1;
    EXPECT_EQ(svg.substr(open, svg.find("</text>", open) - open), g == 0 ? esc : in[g]);
  }
  // One input: no legend, the title names it.
  ASSERT_EQ(runexport({in[1], t.file("one.svg")}).status, 0);
  const std::string one = readtext(t.file("one.svg"));
  EXPECT_EQ(one.find("legend"), std::string::npos);
  EXPECT_NE(one.find("<title>" + in[1] + "</title>"), std::string::npos);
  if (!pythonpath().empty()) {
    EXPECT_EQ(checkwellformed(t.file("x.svg")).out, "ok 1\n"); // the paths of the first group
  }
}

} // namespace
