#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "checks/fuzzcheck.h"
#ifdef QUARLEN_WITH_GDAL
#include "checks/importcheck.h"
#endif
#include "support/cbdwriter.h"

namespace fs = std::filesystem;

namespace {

// Every seed passes its target's check, and the check agrees with what the
// seed was made to be: a good file read, a bad one rejected.
TEST(FuzzChecks, SeedsPassAndAreReadOrRejectedAsMade) {
  for (const char* target : targetnames) {
    const checkfn check = checkfor(target);
    ASSERT_NE(check, nullptr) << target;
    const std::vector<seedinput> seeds = seedsfor(target);
    EXPECT_GE(seeds.size(), 4u) << target;
    for (const seedinput& s : seeds) {
      const checkresult r = check(s.bytes.data(), s.bytes.size());
      EXPECT_EQ(r.problem, "") << target << "/" << s.name;
      EXPECT_EQ(r.accepted, s.accepted) << target << "/" << s.name;
    }
  }
}

// Inputs kept from fuzzing: each once made a target fail.
TEST(FuzzChecks, KeptFindingsPass) {
  const fs::path root = fs::path(QUARLEN_SOURCE_DIR) / "tests" / "regressions";
  for (const char* target : targetnames) {
    const checkfn check = checkfor(target);
    if (!fs::is_directory(root / target)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / target)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      const std::vector<uint8_t> bytes = readbytes(f.string());
      const checkresult r = check(bytes.data(), bytes.size());
      EXPECT_EQ(r.problem, "") << f;
    }
  }
}

#ifdef QUARLEN_WITH_GDAL
// The import path's seeds, made by GDAL, and its kept findings.
TEST(FuzzChecks, ImportSeedsAndKeptFindingsPass) {
  const std::vector<seedinput> seeds = importseeds();
  EXPECT_GE(seeds.size(), 4u);
  for (const seedinput& s : seeds) {
    EXPECT_GT(s.bytes.size(), 1u) << s.name;
    const checkresult r = checkimport(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(r.problem, "") << s.name;
    EXPECT_EQ(r.accepted, s.accepted) << s.name;
  }
  const fs::path kept = fs::path(QUARLEN_SOURCE_DIR) / "tests" / "regressions" / "import";
  if (!fs::is_directory(kept)) return;
  for (const auto& e : fs::directory_iterator(kept)) {
    const std::vector<uint8_t> bytes = readbytes(e.path().string());
    EXPECT_EQ(checkimport(bytes.data(), bytes.size()).problem, "") << e.path();
  }
}
#endif

} // namespace
