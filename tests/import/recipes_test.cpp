// The README's importer and GDAL commands, run as written there (with
// build/ and ../shared/data/ taken to the build and the real data).
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "import/importsupport.h"
#include "support/cbdwriter.h"

namespace fs = std::filesystem;

namespace {

// The indented command lines between the two markers of the README.
std::vector<std::string> readmecommands(const std::string& marker) {
  std::ifstream f(QUARLEN_SOURCE_DIR "/README.md");
  std::vector<std::string> cmds;
  std::string l;
  bool in = false;
  while (std::getline(f, l)) {
    if (l == "<!-- " + marker + " -->") in = !in;
    else if (in && l.starts_with("    ")) cmds.push_back(l.substr(4));
  }
  return cmds;
}

std::string replaceall(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

void runcommands(const std::string& marker, const tempdir& t) {
  const std::string bin = fs::path(QUARLEN_IMPORT_EXE).parent_path().string();
  const std::vector<std::string> cmds = readmecommands(marker);
  ASSERT_FALSE(cmds.empty()) << "no commands marked " << marker << " in README.md";
  for (const std::string& c : cmds) {
    const std::string sh = replaceall(replaceall(c, "build/", bin + "/"), "../shared/data/", datadir() + "/");
    const runresult r = runprogram("/bin/sh", {"-c", sh}, t.path);
    ASSERT_EQ(r.status, 0) << c << "\n" << r.out;
  }
}

long featurecount(const std::string& path) {
  const runresult r = runprogram(toolpath("ogrinfo"), {"-so", "-al", path});
  const size_t at = r.out.find("Feature Count: ");
  return at == std::string::npos ? -1 : strtol(r.out.c_str() + at + 15, nullptr, 10);
}

TEST(Readme, ImportRecipeRunsAsWritten) {
  if (datadir().empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  runcommands("import recipe", t);
  // The CBD file from the Shapefile has the coastlines' records.
  EXPECT_EQ(decodecbd(t.file("coast.cbd")).records.size(), decodecbd(datadir() + "/coast-h.cbd").records.size());
  EXPECT_GT(fs::file_size(t.file("coast.dat")), 0u);
}

TEST(Readme, GdalRecipesOnAnExportedWorldMapSucceed) {
  if (datadir().empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  runcommands("gdal recipes", t);
  const long n = featurecount(t.file("world.geojson"));
  EXPECT_GT(n, 0);
  for (const char* f : {"world.shp", "world.gpkg", "world.fgb"}) EXPECT_EQ(featurecount(t.file(f)), n) << f;
}

} // namespace
