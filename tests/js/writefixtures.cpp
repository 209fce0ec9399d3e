// Writes the KAVEL files that the JavaScript package's tests decode, each
// with what the C library makes of it: writefixtures DIR puts NAME.dat and
// NAME.json in DIR for every case. The JSON holds either the file's units,
// string starts and points ({"units":..,"offsets":[..],"lon":[..],"lat":[..]})
// or the library's message ({"error":".."}), from quarlen_reader_read_all on the
// file's bytes in memory.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/libsupport.h"
#include "quarlen/quarlen.h"
#include "support/kavelfixtures.h"

static std::string jsonarray(const std::vector<int32_t>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

static std::string jsontext(const char* m) {
  std::string s = "\"";
  for (const char* p = m; *p; p++) {
    if (*p == '"' || *p == '\\') s += '\\';
    s += *p;
  }
  return s + "\"";
}

// What the library makes of the bytes.
static std::string outcome(const bytes& f) {
  quarlen_error e = QUARLEN_ERROR_INIT;
  quarlen_reader* r = nullptr;
  if (quarlen_reader_open_memory(f.data(), f.size(), &r, &e) != QUARLEN_OK) return "{\"error\":" + jsontext(e.message) + "}";
  const size_t n = size_t(quarlen_reader_point_count(r));
  std::vector<int32_t> lon(n + 1), lat(n + 1), offsets;
  std::vector<uint8_t> start(n + 1);
  size_t nstrings = 0;
  const int status = quarlen_reader_read_all(r, lon.data(), lat.data(), start.data(), n, &nstrings, &e);
  const int32_t units = quarlen_reader_units(r);
  quarlen_reader_close(r);
  if (status != QUARLEN_OK) return "{\"error\":" + jsontext(e.message) + "}";
  lon.resize(n);
  lat.resize(n);
  for (size_t i = 0; i < n; i++)
    if (start[i]) offsets.push_back(int32_t(i));
  return "{\"units\":" + std::to_string(units) + ",\"offsets\":" + jsonarray(offsets) + ",\"lon\":" + jsonarray(lon) +
         ",\"lat\":" + jsonarray(lat) + "}";
}

static bool put(const std::string& path, const void* data, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty file's bytes may be no pointer at all, which fwrite must not
  // be given.
  const bool ok = n == 0 || fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: writefixtures DIR\n");
    return 2;
  }
  std::vector<std::pair<std::string, bytes>> cases;
  const bytes small = writelib(everyclass(8, 1296000), 1296000);
  // Longer than the reader's 16 KiB window and its batch of 1024 points.
  const bytes big = writelib(everyclass(9, 1296000, 2000), 1296000);
  cases.push_back({"twopoints", twopointfile()});
  cases.push_back({"small", small});
  cases.push_back({"big", big});
  cases.push_back({"coarse", writelib(everyclass(3, 16384, 40), 16384)});
  cases.push_back({"empty", {}});
  cases.push_back({"nostrings", writelib({}, 65536)});
  // Across the antimeridian both ways, onto -180 itself and away from it.
  cases.push_back({"antimeridian", writelib({{{32000, 100}, {-32000, 300}, {-31000, 400}, {32700, 0}},
                                            {{-32768, 50}, {32000, 60}, {32100, 70}},
                                            {{30000, 0}, {-30000, 10}}},
                                           65536)});
  for (size_t cut : {size_t(4), size_t(8), size_t(12), small.size() / 2, small.size() - 1, big.size() / 3})
    cases.push_back({"cut-" + std::to_string(cut), bytes(big.begin(), big.begin() + long(std::min(cut, big.size())))});
  const std::vector<bytes> damaged = damagedfiles(small, 8, 8);
  for (size_t i = 0; i < damaged.size(); i++) cases.push_back({"damaged-" + std::to_string(i), damaged[i]});

  const std::string dir = argv[1];
  for (const auto& [name, file] : cases) {
    const std::string json = outcome(file);
    if (!put(dir + "/" + name + ".dat", file.data(), file.size()) ||
        !put(dir + "/" + name + ".json", json.data(), json.size())) {
      fprintf(stderr, "writefixtures: can't write in %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
