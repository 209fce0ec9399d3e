// Readers and writers in different threads at once give what they give one
// at a time: the library keeps no state outside its objects. Built on its
// own, with the library alone, so that it can run under ThreadSanitizer.
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "quarlen/quarlen.h"

extern char** environ;

namespace {

struct decoded {
  int status = QUARLEN_OK;
  std::vector<int32_t> lon, lat;
  std::vector<size_t> ends; // where each string ends in lon and lat
  bool operator==(const decoded&) const = default;
};

// Every string of the file, in pieces of at most 1000 points.
decoded decode(const std::string& path) {
  decoded d;
  quarlen_reader* r = nullptr;
  d.status = quarlen_reader_open_file(path.c_str(), &r, nullptr);
  if (d.status != QUARLEN_OK) return d;
  int32_t lon[1000], lat[1000];
  size_t n;
  int more;
  while ((d.status = quarlen_reader_next_string(r, lon, lat, 1000, &n, &more, nullptr)) == QUARLEN_OK) {
    d.lon.insert(d.lon.end(), lon, lon + n);
    d.lat.insert(d.lat.end(), lat, lat + n);
    if (!more) d.ends.push_back(d.lon.size());
  }
  quarlen_reader_close(r);
  return d;
}

// The strings written again at units, to memory, or to the file at path
// and read back.
std::vector<uint8_t> encode(const decoded& d, int32_t units, const std::string& path = "") {
  quarlen_writer* w = nullptr;
  if (quarlen_writer_new(units, &w, nullptr) != QUARLEN_OK) return {};
  size_t from = 0;
  for (size_t end : d.ends) {
    quarlen_writer_add(w, d.lon.data() + from, d.lat.data() + from, end - from, nullptr);
    from = end;
  }
  void* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> out;
  if (!path.empty()) {
    if (quarlen_writer_save(w, path.c_str(), nullptr) == QUARLEN_OK) {
      FILE* f = fopen(path.c_str(), "rb");
      int c;
      while (f && (c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
      if (f) fclose(f);
    }
  } else if (quarlen_writer_bytes(w, &data, &size, nullptr) == QUARLEN_OK) {
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  quarlen_free(data);
  quarlen_writer_free(w);
  return out;
}

// Runs the tool in the data folder; its exit status.
int runtool(const std::string& out, const char* tol, const char* maxdist, const char* units) {
  std::vector<std::string> args = {QUARLEN_EXE, "@world-h.txt", out, tol, maxdist, units};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, QUARLEN_DATA_DIR);
  pid_t pid;
  const int e = posix_spawn(&pid, QUARLEN_EXE, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LibThreads, TwoWorldFilesAtOnceAsOneAtATime) {
  if (!std::filesystem::exists(QUARLEN_DATA_DIR "/world-h.txt")) GTEST_SKIP() << "no world data in " QUARLEN_DATA_DIR;
  char dir[] = "/tmp/quarlen-threads-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string a = std::string(dir) + "/world-0.dat", b = std::string(dir) + "/world-5.dat";
  ASSERT_EQ(runtool(a, "0", "0", "1296000"), 0);
  ASSERT_EQ(runtool(b, "5", "100", "65536"), 0);

  const decoded onea = decode(a), oneb = decode(b);
  ASSERT_EQ(onea.status, QUARLEN_END);
  ASSERT_EQ(oneb.status, QUARLEN_END);
  ASSERT_GT(onea.lon.size(), 1000000u);
  const std::vector<uint8_t> wa = encode(onea, 1296000), wb = encode(oneb, 65536);
  ASSERT_FALSE(wa.empty());
  ASSERT_FALSE(wb.empty());

  decoded twoa, twob;
  std::vector<uint8_t> twowa, twowb, filea, fileb;
  {
    std::thread ta([&] { twoa = decode(a); });
    std::thread tb([&] { twob = decode(b); });
    ta.join();
    tb.join();
  }
  {
    std::thread ta([&] { twowa = encode(onea, 1296000); });
    std::thread tb([&] { twowb = encode(oneb, 65536); });
    ta.join();
    tb.join();
  }
  {
    std::thread ta([&] { filea = encode(onea, 1296000, std::string(dir) + "/again-0.dat"); });
    std::thread tb([&] { fileb = encode(oneb, 65536, std::string(dir) + "/again-5.dat"); });
    ta.join();
    tb.join();
  }
  EXPECT_TRUE(twoa == onea);
  EXPECT_TRUE(twob == oneb);
  EXPECT_TRUE(twowa == wa);
  EXPECT_TRUE(twowb == wb);
  EXPECT_TRUE(filea == wa);
  EXPECT_TRUE(fileb == wb);
  std::filesystem::remove_all(dir);
}

} // namespace
