#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

#include "readers/bitreader.h"
#include "support/cbdwriter.h"
#include "support/runner.h"

namespace {

// The n-bit field at stream bit b of bytes, first bit least significant.
uint32_t field(const std::vector<uint8_t>& bytes, int64_t b, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v |= uint32_t(bytes[size_t((b + i) / 8)] >> ((b + i) % 8) & 1) << i;
  return v;
}

struct openfile {
  int fd;
  explicit openfile(const std::string& path) : fd(open(path.c_str(), O_RDONLY)) {}
  ~openfile() { close(fd); }
};

TEST(BitReader, FirstFieldsComeFromTheFilePosition) {
  tempdir t;
  writebytes(t.file("b"), {0x11, 0x22, 0xB5, 0xFF, 0x01, 0x80, 0x7F, 0x00});
  openfile f(t.file("b"));
  lseek(f.fd, 2, SEEK_SET); // the reader starts where the file is
  resetbits(f.fd, 6 * 8);
  EXPECT_EQ(getbits(5), 0xB5u & 31);
  EXPECT_EQ(getbits(3), 0xB5u >> 5);
  EXPECT_EQ(getbits(7), 0x7Fu);
  // 25 bits from a position with p mod 8 = 7 span four bytes.
  EXPECT_EQ(getbits(25), 0xFF0003u);
  EXPECT_EQ(bitsconsumed(), 40);
}

TEST(BitReader, PeekSkipAndGetAgree) {
  tempdir t;
  writebytes(t.file("b"), {0x9A, 0x3C, 0xE1, 0x55, 0x0F, 0xAA});
  openfile f(t.file("b"));
  resetbits(f.fd, 48);
  const uint32_t a = peekbits(13);
  EXPECT_EQ(peekbits(13), a);
  skipbits(13);
  const uint32_t b = peekbits(9);
  lseek(f.fd, 0, SEEK_SET);
  resetbits(f.fd, 48);
  EXPECT_EQ(getbits(13), a);
  EXPECT_EQ(getbits(9), b);
}

TEST(BitReader, MixedFieldsAcrossBlocksMatchTheBytes) {
  tempdir t;
  std::mt19937 rng(3);
  std::vector<uint8_t> bytes(3 * BITBLOCK + 777);
  for (auto& b : bytes) b = uint8_t(rng());
  writebytes(t.file("b"), bytes);
  openfile f(t.file("b"));
  resetbits(f.fd, int64_t(bytes.size()) * 8);
  int64_t pos = 0;
  int crossings = 0;
  while (pos + 25 <= int64_t(bytes.size()) * 8) {
    const int n = 1 + int(rng() % 25);
    const bool peek = rng() % 4 == 0;
    const int64_t block = (pos / 8) / BITBLOCK, lastblock = ((pos + n - 1) / 8) / BITBLOCK;
    crossings += block != lastblock;
    if (peek) {
      ASSERT_EQ(peekbits(n), field(bytes, pos, n)) << pos;
      skipbits(n);
    } else {
      ASSERT_EQ(getbits(n), field(bytes, pos, n)) << pos;
    }
    pos += n;
    ASSERT_EQ(bitsconsumed(), pos);
  }
  EXPECT_GE(crossings, 2);
  EXPECT_EQ(bitlimit, int64_t(bytes.size()) * 8);
}

TEST(BitReader, BytesPastTheEndReadAsZeroAndLowerTheLimit) {
  tempdir t;
  std::vector<uint8_t> big(BITBLOCK + 100, 0xFF);
  writebytes(t.file("big"), big);
  writebytes(t.file("small"), {0x0F});
  {
    openfile f(t.file("big"));
    resetbits(f.fd, int64_t(big.size()) * 8);
    for (int i = 0; i < (BITBLOCK + 100) * 8 / 20; i++) getbits(20);
  }
  // A file that claims more bits than it has: what no read filled is zero,
  // whatever the window held before.
  openfile f(t.file("small"));
  resetbits(f.fd, 1000);
  EXPECT_EQ(getbits(8), 0x0Fu);
  EXPECT_EQ(getbits(25), 0u);
  EXPECT_EQ(bitlimit, 8);
}

} // namespace
