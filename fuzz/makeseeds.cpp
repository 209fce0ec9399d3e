// Writes the seed inputs of every fuzz target: FOLDER/<target>/<name>.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "checks/fuzzcheck.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: makeseeds FOLDER\n");
    return 2;
  }
  for (const char* target : targetnames) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / target;
    std::filesystem::create_directories(dir);
    for (const seedinput& s : seedsfor(target)) {
      std::ofstream f(dir / s.name, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
      if (!f) {
        fprintf(stderr, "makeseeds: cannot write %s\n", (dir / s.name).c_str());
        return 1;
      }
    }
  }
  return 0;
}
