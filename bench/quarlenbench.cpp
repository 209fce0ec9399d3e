// Speed of the parts of a run and of whole runs, on the real world data
// beside the checkout (coastlines, borders and rivers). Every figure is in
// points per second of the points the part works on; bench/run turns them
// into a table.
//
// The benchmarks on real data are not registered when the data folder is
// missing; the worst-case string needs none.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/messages.h"
#include "common/stores.h"
#include "driver/run.h"
#include "quarlen/quarlen.h"
#include "readers/cbdreader.h"
#include "readers/kavelreader.h"
#include "shaping/emitstring.h"
#include "shaping/simplify.h"
#include "shaping/unitvectors.h"
#include "fixtures/worstcase.h"
#include "writer/encoder.h"

namespace {

// The files of the world list, in its order.
const char* const worldfiles[] = {"coast-h.cbd", "borders-h.cbd", "rivers-h.cbd"};

// The usage text's four example settings, and the one that neither
// simplifies nor inserts anything.
struct setting {
  const char* name;
  double tolerance, maxdist;
  int32_t units;
};
const setting examples[] = {
    {"16 200 16384", 16, 200, 16384},
    {"5 100 65536", 5, 100, 65536},
    {".2 10 524288", 0.2, 10, 524288},
    {"2 100 131072", 2, 100, 131072},
};
const setting plain = {"0 0 1296000", 0, 0, 1296000};

std::string datadir;
std::string tmpdir;
FILE* nullout = nullptr;

// The strings of one file, as its reader hands them over.
struct mapfile {
  std::string path;
  double units = 0;
  std::vector<int32_t> lon, lat;
  std::vector<int32_t> first; // index of each string's first point, then the end
};
std::vector<mapfile> world;
int64_t worldpoints = 0;

void needstores() {
  if (ll) return;
  const char* which = "";
  if (!allocstores(&which)) {
    fprintf(stderr, "not enough memory (%s)\n", which);
    exit(1);
  }
}

// Empties ll and polineto for the next round.
void clearstores() {
  needstores();
  memset(polineto, 0, size_t(numout / 8 + 1));
  numout = 0;
  pnum = 0;
}

void setrun(double tol, double maxdist, int32_t units) {
  tolerance = tol;
  const double m = maxdist * KMTOUNIT;
  maxdist2 = m * m;
  olonunits = units;
}

// Reads the world files into ll as the driver does, with their scales.
void readworld(const setting& s) {
  clearstores();
  setrun(s.tolerance, s.maxdist, s.units);
  numfiles = 0;
  for (const mapfile& f : world) {
    filenames[numfiles] = f.path;
    filestart[numfiles] = numout;
    curname = f.path.c_str();
    if (!loadcbd(f.path.c_str())) {
      fprintf(stderr, "%s: not read\n", f.path.c_str());
      exit(1);
    }
    filescale[numfiles] = double(s.units) / lonunits;
    numfiles++;
  }
}

// Every string of every world file, exactly as read (nothing simplified,
// nothing inserted).
void loadworld() {
  msgout = nullout;
  for (const char* name : worldfiles) {
    mapfile f;
    f.path = datadir + "/" + name;
    clearstores();
    setrun(0, 0, 1296000);
    if (!loadcbd(f.path.c_str())) {
      fprintf(stderr, "%s: not read\n", f.path.c_str());
      exit(1);
    }
    f.units = lonunits;
    for (int32_t i = 0; i < numout; i++) {
      if (startbit(i)) f.first.push_back(i);
      f.lon.push_back(ll[i].lon);
      f.lat.push_back(ll[i].lat);
    }
    f.first.push_back(numout);
    worldpoints += numout;
    world.push_back(std::move(f));
  }
  clearstores();
}

int runtool(const std::vector<std::string>& args) {
  std::vector<std::string> store{"quarlen"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  msgout = nullout;
  return quarlenmain(int(store.size()), argv.data());
}

std::string kavelof(const setting& s) {
  std::string name = tmpdir + "/world";
  for (const char* c = s.name; *c; c++) name += *c == ' ' ? '-' : *c;
  return name + ".dat";
}

void finish(benchmark::State& state, int64_t points) {
  state.SetItemsProcessed(int64_t(state.iterations()) * points);
}

// The unit vector of every point of every string, made by make.
void everyvector(benchmark::State& state, void (*make)(const int32_t*, const int32_t*, int32_t)) {
  for (auto _ : state) {
    for (const mapfile& f : world) {
      radperunit = TWOPI / f.units;
      for (size_t j = 0; j + 1 < f.first.size(); j++) {
        const int32_t a = f.first[j];
        make(f.lon.data() + a, f.lat.data() + a, f.first[j + 1] - a);
      }
    }
    benchmark::DoNotOptimize(pvx[0]);
    benchmark::ClobberMemory();
  }
  finish(state, worldpoints);
}

// The floor: the unit vector of every point, once, each sine and cosine
// computed afresh.
void bmfloor(benchmark::State& state) { everyvector(state, trigvectors); }

// The same vectors as a run makes them, with the latitudes' sines and
// cosines taken from the table where they came before.
void bmvectors(benchmark::State& state) { everyvector(state, unitvectors); }

// The CBD reader alone: every line record into ll, nothing simplified or
// inserted.
void bmreadcbd(benchmark::State& state) {
  msgout = nullout;
  for (auto _ : state) {
    state.PauseTiming();
    clearstores();
    setrun(0, 0, 1296000);
    state.ResumeTiming();
    for (const mapfile& f : world) loadcbd(f.path.c_str());
  }
  finish(state, worldpoints);
}

// simplify over every string, with the unit vectors it computes.
void bmsimplify(benchmark::State& state, double tol) {
  int64_t kept = 0;
  const int64_t dist = simplifydistances;
  for (auto _ : state) {
    kept = 0;
    for (const mapfile& f : world) {
      radperunit = TWOPI / f.units;
      for (size_t j = 0; j + 1 < f.first.size(); j++) {
        const int32_t a = f.first[j];
        kept += simplify(f.lon.data() + a, f.lat.data() + a, f.first[j + 1] - a, tol);
      }
    }
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = double(kept);
  state.counters["distances"] = benchmark::Counter(double(simplifydistances - dist), benchmark::Counter::kIsRate);
  finish(state, worldpoints);
}

// emitstring over every string: simplification, densification and storing.
void bmemitstring(benchmark::State& state, setting s) {
  for (auto _ : state) {
    state.PauseTiming();
    clearstores();
    setrun(s.tolerance, s.maxdist, s.units);
    state.ResumeTiming();
    for (const mapfile& f : world) {
      radperunit = TWOPI / f.units;
      for (size_t j = 0; j + 1 < f.first.size(); j++) {
        const int32_t a = f.first[j], n = f.first[j + 1] - a;
        memcpy(plon, f.lon.data() + a, sizeof(int32_t) * size_t(n));
        memcpy(plat, f.lat.data() + a, sizeof(int32_t) * size_t(n));
        pnum = n;
        emitstring();
      }
    }
  }
  state.counters["stored"] = double(numout);
  finish(state, worldpoints);
}

// writekavel, the coding, the emission and the file, on the world as read
// at a setting. The writer consumes the store, so each round starts from a
// copy of it.
void bmwritekavel(benchmark::State& state, setting s) {
  msgout = nullout;
  readworld(s);
  const std::vector<llrec> stored(ll, ll + numout);
  const std::string out = tmpdir + "/write.dat";
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(ll, stored.data(), stored.size() * sizeof(llrec));
    state.ResumeTiming();
    writekavel(out.c_str(), s.units);
  }
  state.counters["stored"] = double(numout);
  finish(state, numout);
}

// Reading a KAVEL output back: decoding alone, tolerance 0 and maxdist 0.
void bmreadkavel(benchmark::State& state, setting s) {
  msgout = nullout;
  const std::string in = kavelof(s);
  int32_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clearstores();
    setrun(0, 0, s.units);
    state.ResumeTiming();
    loadkavel(in.c_str());
    points = numout;
  }
  finish(state, points);
}

// The library reading a KAVEL output back string by string, from its file,
// into arrays of 65536 points, as an application would.
void bmlibread(benchmark::State& state, setting s) {
  const std::string in = kavelof(s);
  std::vector<int32_t> lon(65536), lat(65536);
  int64_t points = 0;
  for (auto _ : state) {
    quarlen_reader* r = nullptr;
    if (quarlen_reader_open_file(in.c_str(), &r, nullptr) != QUARLEN_OK) {
      state.SkipWithError("cannot open the output");
      break;
    }
    size_t n;
    int more;
    points = 0;
    while (quarlen_reader_next_string(r, lon.data(), lat.data(), lon.size(), &n, &more, nullptr) == QUARLEN_OK)
      points += int64_t(n);
    quarlen_reader_close(r);
    benchmark::DoNotOptimize(lon[0]);
  }
  finish(state, points);
}

// The library writing those strings again: every string added, then the
// file's bytes in memory.
void bmlibwrite(benchmark::State& state, setting s) {
  std::vector<std::vector<int32_t>> lons, lats;
  {
    quarlen_reader* r = nullptr;
    if (quarlen_reader_open_file(kavelof(s).c_str(), &r, nullptr) != QUARLEN_OK) {
      state.SkipWithError("cannot open the output");
      return;
    }
    std::vector<int32_t> lon(1 << 20), lat(1 << 20);
    size_t n;
    int more;
    while (quarlen_reader_next_string(r, lon.data(), lat.data(), lon.size(), &n, &more, nullptr) == QUARLEN_OK) {
      lons.emplace_back(lon.begin(), lon.begin() + long(n));
      lats.emplace_back(lat.begin(), lat.begin() + long(n));
    }
    quarlen_reader_close(r);
  }
  int64_t points = 0;
  for (const auto& l : lons) points += int64_t(l.size());
  for (auto _ : state) {
    quarlen_writer* w = nullptr;
    quarlen_writer_new(s.units, &w, nullptr);
    for (size_t k = 0; k < lons.size(); k++) quarlen_writer_add(w, lons[k].data(), lats[k].data(), lons[k].size(), nullptr);
    void* data = nullptr;
    size_t size = 0;
    quarlen_writer_bytes(w, &data, &size, nullptr);
    benchmark::DoNotOptimize(data);
    quarlen_free(data);
    quarlen_writer_free(w);
  }
  finish(state, points);
}

// The whole run in process, from the list file to the written output.
void bmwholerun(benchmark::State& state, setting s) {
  const std::string list = "@world-h.txt";
  const std::string out = tmpdir + "/run.dat";
  char tol[32], maxdist[32], units[32];
  snprintf(tol, sizeof tol, "%g", s.tolerance);
  snprintf(maxdist, sizeof maxdist, "%g", s.maxdist);
  snprintf(units, sizeof units, "%d", s.units);
  for (auto _ : state) {
    if (runtool({list, out, tol, maxdist, units}) != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  finish(state, worldpoints);
}

// simplify on the worst-case string: every stretch splits off one point.
void bmworstcase(benchmark::State& state) {
  static int32_t lon[MAXPOLY], lat[MAXPOLY];
  worststring(MAXPOLY, lon, lat);
  radperunit = TWOPI / WORSTUNITS;
  const int64_t trig = unitvectorpoints, dist = simplifydistances;
  for (auto _ : state) {
    benchmark::DoNotOptimize(simplify(lon, lat, MAXPOLY, 1));
  }
  const double rounds = double(state.iterations());
  state.counters["distances"] = benchmark::Counter(double(simplifydistances - dist), benchmark::Counter::kIsRate);
  state.counters["trigperpoint"] = double(unitvectorpoints - trig) / (rounds * MAXPOLY);
  finish(state, MAXPOLY);
}

bool haveworld() {
  for (const char* name : worldfiles)
    if (!std::filesystem::exists(datadir + "/" + name)) return false;
  return std::filesystem::exists(datadir + "/world-h.txt");
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  nullout = fopen("/dev/null", "w");
  if (!nullout) return 1;
  const char* d = getenv("QUARLEN_DATA");
  datadir = d && *d ? d : QUARLEN_DATA_DIR;
  char tmpl[] = "/tmp/quarlenbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  tmpdir = tmpl;

  if (haveworld()) {
    loadworld();
    // The list names its files relative to its folder; the whole runs start
    // there, as a user would.
    if (chdir(datadir.c_str()) != 0) return 1;
    // The outputs that the KAVEL reader reads back.
    for (const setting& s : {plain, examples[1]}) {
      const std::string list = "@world-h.txt";
      if (runtool({list, kavelof(s), std::to_string(s.tolerance), std::to_string(s.maxdist), std::to_string(s.units)}) != 0) {
        fprintf(stderr, "could not write %s\n", kavelof(s).c_str());
        return 1;
      }
    }
    benchmark::RegisterBenchmark("floor", bmfloor)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vectors", bmvectors)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readcbd", bmreadcbd)->Unit(benchmark::kMillisecond);
    for (const setting& s : examples)
      benchmark::RegisterBenchmark(("simplify/" + std::string(s.name, strcspn(s.name, " "))).c_str(), bmsimplify, s.tolerance)
          ->Unit(benchmark::kMillisecond);
    for (const setting& s : examples)
      benchmark::RegisterBenchmark((std::string("emitstring/") + s.name).c_str(), bmemitstring, s)->Unit(benchmark::kMillisecond);
    for (const setting& s : {examples[0], examples[1], examples[2], examples[3], plain})
      benchmark::RegisterBenchmark((std::string("writekavel/") + s.name).c_str(), bmwritekavel, s)->Unit(benchmark::kMillisecond);
    for (const setting& s : {plain, examples[1]})
      benchmark::RegisterBenchmark((std::string("readkavel/") + s.name).c_str(), bmreadkavel, s)->Unit(benchmark::kMillisecond);
    for (const setting& s : {plain, examples[1]})
      benchmark::RegisterBenchmark((std::string("libread/") + s.name).c_str(), bmlibread, s)->Unit(benchmark::kMillisecond);
    for (const setting& s : {plain, examples[1]})
      benchmark::RegisterBenchmark((std::string("libwrite/") + s.name).c_str(), bmlibwrite, s)->Unit(benchmark::kMillisecond);
    for (const setting& s : {examples[0], examples[1], examples[2], examples[3], plain})
      benchmark::RegisterBenchmark((std::string("wholerun/") + s.name).c_str(), bmwholerun, s)->Unit(benchmark::kMillisecond);
  } else {
    fprintf(stderr, "no world data in %s: only the worst-case string is measured\n", datadir.c_str());
  }
  benchmark::RegisterBenchmark("worstcase", bmworstcase)->Unit(benchmark::kMillisecond);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  freestores();
  std::error_code ec;
  std::filesystem::remove_all(tmpdir, ec);
  return 0;
}
