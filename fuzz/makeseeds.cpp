// Writes the seed inputs of every fuzz target: FOLDER/<target>/<name>.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "checks/fuzzcheck.h"
#ifdef FUZZIMPORT
#include "checks/importcheck.h"
#endif

static bool writeseeds(const std::filesystem::path& dir, const std::vector<seedinput>& seeds) {
  // Makes missing parent folders too; a failure here throws instead of returning false.
  std::filesystem::create_directories(dir);
  for (const seedinput& s : seeds) {
    std::ofstream f(dir / s.name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
    // A failed open shows up here as well, because writing to an unopened stream leaves it in a
    // failed state.
    if (!f) {
      fprintf(stderr, "makeseeds: cannot write %s\n", (dir / s.name).c_str());
      return false;
    }
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: makeseeds FOLDER\n");
    return 2;
  }
  // The first target whose write fails ends the run with status 1, leaving the seeds already
  // written in place.
  for (const char* target : targetnames)
    if (!writeseeds(std::filesystem::path(argv[1]) / target, seedsfor(target))) return 1;
#ifdef FUZZIMPORT
  if (!writeseeds(std::filesystem::path(argv[1]) / "import", importseeds())) return 1;
#endif
  return 0;
}
