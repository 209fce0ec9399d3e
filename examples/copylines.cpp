// copylines: prints the point count of every string of out/europe.dat and
// writes out/copy.dat, one string of two points at the same units; the C++
// example of docs/library.md. Run it from the top of the checkout.
#include <cstdio>
#include <quarlen/quarlen.hpp>

int main() {
  try {
    quarlen::reader r = quarlen::reader::open("out/europe.dat");
    for (quarlen::line s; r.next(s);)   // s.lon, s.lat: std::vector<int32_t>
      std::printf("%zu\n", s.lon.size());
    quarlen::writer w(r.units());
    w.add(quarlen::line{{1, 2}, {3, 4}});
    w.save("out/copy.dat");
  } catch (const quarlen::error& e) {
    std::fprintf(stderr, "copylines: %s\n", e.what());
    return 1;
  }
  return 0;
}
