// A file of several megabytes written in pieces of odd sizes, as the
// writer streams one: the system is asked every megabyte to start putting
// what it has on disk, and the file that replaces the name still holds
// every byte in order, and nothing else.
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/outfile.h"

namespace {

TEST(OutFile, ManyMegabytesInOddPiecesArriveWhole) {
  char dir[] = "/tmp/quarlen-outfile-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string name = std::string(dir) + "/big.dat";
  std::vector<uint8_t> bytes(5 * 1024 * 1024 + 12345);
  uint32_t x = 1;
  for (uint8_t& b : bytes) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  {
    outfile f;
    ASSERT_TRUE(outopen(f, name, false));
    size_t at = 0;
    for (size_t piece = 1; at < bytes.size(); piece = piece * 7 % 200003 + 1) {
      const size_t n = std::min(piece, bytes.size() - at);
      outwrite(f, bytes.data() + at, n);
      at += n;
    }
    EXPECT_GT(f.started, 0u); // the system was asked to start writing
    ASSERT_TRUE(outcommit(f));
  }
  std::ifstream in(name, std::ios::binary);
  const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(got == bytes) << got.size() << " bytes back of " << bytes.size();
  unlink(name.c_str());
  rmdir(dir);
}

} // namespace
