// The web page: the maps inside it, each an input's strings as a KAVEL
// file with the input's name and colour, and the inputs that a page can't
// hold. What the page shows is tested in a browser (tests/js/page.test.mjs).
#include <filesystem>
#include <gtest/gtest.h>

#include "export/exportsupport.h"
#include "lib/libsupport.h"
#include "support/json.h"

namespace fs = std::filesystem;

namespace {

bytes frombase64(const std::string& s) {
  bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (const char c : s) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) continue; // padding
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

// The page's list of maps.
jvalue mapsof(const std::string& page) {
  const std::string open = "<template id=\"quarlen-maps\">";
  const size_t from = page.find(open);
  const size_t to = page.find("</template>", from);
  jvalue maps;
  std::string error;
  EXPECT_NE(from, std::string::npos);
  // Text as the browser reads it: no tag, no character reference.
  EXPECT_EQ(page.substr(from + open.size(), to - from - open.size()).find_first_of("<&"), std::string::npos);
  EXPECT_TRUE(parsejson(page.substr(from + open.size(), to - from - open.size()), maps, &error)) << error;
  return maps;
}

TEST(HtmlForm, EveryInputIsAMapOfItsStrings) {
  tempdir t;
  // A name that would open a comment or an element, or begin a character
  // reference, in the template were it not escaped.
  const std::string odd = t.file("a<!--<script>&\"b.dat");
  const strings a = {pts({{2, 0}, {1, 1}})};
  const strings c = {pts({{100, 50}, {103, 50}}), pts({{7, 7}}), pts({{-8000, 10}, {8000, 20}, {8100, 30}})};
  writestrings(odd, a, 360);
  writestrings(t.file("c.dat"), c, 16384);
  writebytes(t.file("d.cbd"), cbdfile(strings{pts({{36000, 0}, {36000, 36000}})}, {}));
  const std::vector<std::string> in = {odd, t.file("c.dat"), t.file("d.cbd")};
  const runresult r = runexport({in[0], in[1], in[2], t.file("x.html")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string page = readtext(t.file("x.html"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // Nothing to fetch: no address, no module to import.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("\nimport "), std::string::npos);
  const jvalue maps = mapsof(page);
  ASSERT_EQ(maps.items.size(), 3u);
  const strings want[] = {a, c, {pts({{36000, 0}, {36000, 36000}})}};
  const int32_t units[] = {360, 16384, 1296000};
  std::vector<std::string> colours;
  for (size_t k = 0; k < 3; k++) {
    const jvalue& m = maps.items[k];
    ASSERT_NE(member(m, "name"), nullptr);
    EXPECT_EQ(member(m, "name")->text, in[k]);
    colours.push_back(member(m, "colour")->text);
    const libread got = readlib(frombase64(member(m, "kavel")->text));
    EXPECT_EQ(got.status, QUARLEN_END) << got.message;
    EXPECT_EQ(got.units, units[k]);
    EXPECT_EQ(got.got, want[k]) << k;
  }
  // A KAVEL input is the very file it was.
  EXPECT_EQ(frombase64(member(maps.items[1], "kavel")->text), readbytes(t.file("c.dat")));
  EXPECT_NE(colours[0], colours[1]);
  EXPECT_NE(colours[1], colours[2]);
}

TEST(HtmlForm, AnEmptyFileIsAnEmptyMap) {
  tempdir t;
  writestrings(t.file("e.dat"), {}, 65536);
  ASSERT_EQ(runexport({t.file("e.dat"), t.file("e.html")}).status, 0);
  const jvalue maps = mapsof(readtext(t.file("e.html")));
  ASSERT_EQ(maps.items.size(), 1u);
  const libread got = readlib(frombase64(member(maps.items[0], "kavel")->text));
  EXPECT_EQ(got.status, QUARLEN_END);
  EXPECT_TRUE(got.got.empty());
}

// A CBD file of more units per turn than a KAVEL file holds: nothing is
// written, and the line names the file.
TEST(HtmlForm, UnitsAPageCantHoldWriteNothing) {
  tempdir t;
  cbdlayout fine;
  fine.newversion = true;
  fine.shift = 5; // 41472000 units per turn
  writebytes(t.file("fine.cbd"), cbdfile(strings{pts({{36000, 0}, {36000, 36000}})}, fine));
  writestrings(t.file("a.dat"), {pts({{2, 0}, {1, 1}})}, 360);
  const runresult r = runexport({t.file("a.dat"), t.file("fine.cbd"), t.file("x.html")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR: " + t.file("fine.cbd") + " can't be shown on a page: "), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(t.file("x.html")));
}

} // namespace
