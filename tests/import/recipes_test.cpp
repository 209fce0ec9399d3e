// The manual's importer and GDAL commands (docs/quarlen-import.md,
// docs/quarlen-export.md), run as written there from a scratch folder that
// has the repository's sample/ and an empty out/, with build/ taken to the
// build. The docs' example runner runs them too; this checks what they make.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "import/importsupport.h"
#include "support/cbdwriter.h"

namespace fs = std::filesystem;

namespace {

// The command lines between the two markers of a page: the lines of its
// fenced block, without the fences and the marker comments.
std::vector<std::string> pagecommands(const std::string& page, const std::string& marker) {
  std::ifstream f(std::string(QUARLEN_SOURCE_DIR "/docs/") + page);
  std::vector<std::string> cmds;
  std::string l;
  bool in = false;
  while (std::getline(f, l)) {
    if (l == "<!-- " + marker + " -->") in = !in;
    else if (in && !l.empty() && !l.starts_with("```") && !l.starts_with("<!--")) cmds.push_back(l);
  }
  return cmds;
}

std::string replaceall(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

void runcommands(const std::string& page, const std::string& marker, const tempdir& t) {
  const std::string bin = fs::path(QUARLEN_IMPORT_EXE).parent_path().string();
  const std::vector<std::string> cmds = pagecommands(page, marker);
  ASSERT_FALSE(cmds.empty()) << "no commands marked " << marker << " in docs/" << page;
  fs::create_directory_symlink(QUARLEN_SOURCE_DIR "/sample", t.file("sample"));
  fs::create_directory(t.file("out"));
  for (const std::string& c : cmds) {
    const std::string sh = replaceall(c, "build/", bin + "/");
    const runresult r = runprogram("/bin/sh", {"-c", sh}, t.path);
    ASSERT_EQ(r.status, 0) << c << "\n" << r.out;
  }
}

long featurecount(const std::string& path) {
  const runresult r = runprogram(toolpath("ogrinfo"), {"-so", "-al", path});
  const size_t at = r.out.find("Feature Count: ");
  return at == std::string::npos ? -1 : strtol(r.out.c_str() + at + 15, nullptr, 10);
}

TEST(Manual, ImportRecipeRunsAsWritten) {
  tempdir t;
  runcommands("quarlen-import.md", "import recipe", t);
  // The CBD file from the Shapefile has the sample's records, as many points
  // in each.
  const auto got = decodecbd(t.file("out/borders.cbd")).records;
  const auto want = decodecbd(QUARLEN_SOURCE_DIR "/sample/europe-borders.cbd").records;
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].points.size(), want[i].points.size()) << "record " << i;
  EXPECT_GT(fs::file_size(t.file("out/borders.dat")), 0u);
}

TEST(Manual, GdalRecipesOnAnExportedMapSucceed) {
  tempdir t;
  runcommands("quarlen-export.md", "gdal recipes", t);
  const long n = featurecount(t.file("out/world.geojson"));
  EXPECT_GT(n, 0);
  for (const char* f : {"out/world.shp", "out/world.gpkg", "out/world.fgb"}) EXPECT_EQ(featurecount(t.file(f)), n) << f;
}

} // namespace
