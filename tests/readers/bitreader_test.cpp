/*
 * Checks the bit reader against plain arithmetic on known bytes, from a file descriptor and from
 * memory. The calls come in a fixed order: bitsource names the source, sourcebytes may take whole
 * bytes off it, resetbits starts the bit stream there with its length in bits, and then getbits,
 * or peekbits with skipbits, move through it. The slow reference is field(), which picks the same
 * bits one by one. bitsconsumed and limit show where the stream stands and where it ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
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

// Owns the descriptor until the end of the scope; the tests declare it before their readers, so it
// outlives them.
struct openfile {
  int fd;
  explicit openfile(const std::string& path) : fd(open(path.c_str(), O_RDONLY)) {}
  ~openfile() { close(fd); }
};

TEST(BitReader, FirstFieldsComeFromTheSourcePosition) {
  tempdir t;
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0xB5, 0xFF, 0x01, 0x80, 0x7F, 0x00};
  writebytes(t.file("b"), bytes);
  openfile f(t.file("b"));
  auto fromfile = std::make_unique<bitreader>(), frommemory = std::make_unique<bitreader>();
  bitsource(*fromfile, f.fd);
  bitsource(*frommemory, bytes.data(), bytes.size());
  for (bitreader* b : {fromfile.get(), frommemory.get()}) {
    uint8_t head[2];
    ASSERT_EQ(sourcebytes(*b, head, 2), 2u); // the stream starts where the source is
    EXPECT_EQ(head[1], 0x22);
    // Six bytes remain after the two head bytes, and the length is given in bits.
    resetbits(*b, 6 * 8);
    EXPECT_EQ(getbits(*b, 5), 0xB5u & 31);
    EXPECT_EQ(getbits(*b, 3), 0xB5u >> 5);
    EXPECT_EQ(getbits(*b, 7), 0x7Fu);
    // 25 bits from a position with p mod 8 = 7 span four bytes.
    EXPECT_EQ(getbits(*b, 25), 0xFF0003u);
    // 5 + 3 + 7 + 25 bits, counted from resetbits, so the head bytes are not among them.
    EXPECT_EQ(bitsconsumed(*b), 40);
  }
}

TEST(BitReader, PeekSkipAndGetAgree) {
  const std::vector<uint8_t> bytes = {0x9A, 0x3C, 0xE1, 0x55, 0x0F, 0xAA};
  auto b = std::make_unique<bitreader>();
  bitsource(*b, bytes.data(), bytes.size());
  resetbits(*b, 48);
  const uint32_t x = peekbits(*b, 13);
  EXPECT_EQ(peekbits(*b, 13), x);
  skipbits(*b, 13);
  const uint32_t y = peekbits(*b, 9);
  // Setting the source again starts the same object over at bit 0; x is 0x1C9A and y is 0x109 both
  // times.
  bitsource(*b, bytes.data(), bytes.size());
  resetbits(*b, 48);
  EXPECT_EQ(getbits(*b, 13), x);
  EXPECT_EQ(getbits(*b, 9), y);
  EXPECT_EQ(x, field(bytes, 0, 13));
  EXPECT_EQ(y, field(bytes, 13, 9));
}

TEST(BitReader, MixedFieldsAcrossBlocksMatchTheBytes) {
  tempdir t;
  std::mt19937 rng(3);
  std::vector<uint8_t> bytes(3 * BITBLOCK + 777);
  for (auto& b : bytes) b = uint8_t(rng());
  writebytes(t.file("b"), bytes);
  openfile f(t.file("b"));
  for (bool file : {true, false}) {
    auto b = std::make_unique<bitreader>();
    if (file) bitsource(*b, f.fd);
    else bitsource(*b, bytes.data(), bytes.size());
    resetbits(*b, int64_t(bytes.size()) * 8);
    int64_t pos = 0;
    int crossings = 0;
    // No field is longer than 25 bits, so field() stays inside the vector.
    while (pos + 25 <= int64_t(bytes.size()) * 8) {
      const int n = 1 + int(rng() % 25);
      const int64_t block = (pos / 8) / BITBLOCK, lastblock = ((pos + n - 1) / 8) / BITBLOCK;
      crossings += block != lastblock;
      if (rng() % 4 == 0) {
        ASSERT_EQ(peekbits(*b, n), field(bytes, pos, n)) << pos;
        skipbits(*b, n);
      } else {
        ASSERT_EQ(getbits(*b, n), field(bytes, pos, n)) << pos;
      }
      pos += n;
      ASSERT_EQ(bitsconsumed(*b), pos);
    }
    // Three block boundaries are passed, but a field may end exactly on one and then does not
    // cross it.
    EXPECT_GE(crossings, 2);
    EXPECT_EQ(b->limit, int64_t(bytes.size()) * 8);
  }
}

TEST(BitReader, BytesPastTheEndReadAsZeroAndLowerTheLimit) {
  // A source that claims more bits than it has: what no read filled is
  // zero, whatever the window held before.
  const std::vector<uint8_t> big(BITBLOCK + 100, 0xFF), small = {0x0F};
  auto b = std::make_unique<bitreader>();
  bitsource(*b, big.data(), big.size());
  resetbits(*b, int64_t(big.size()) * 8);
  for (int i = 0; i < (BITBLOCK + 100) * 8 / 20; i++) getbits(*b, 20);
  bitsource(*b, small.data(), small.size());
  // The claim is 1000 bits where the source has 8, so the second read below lies wholly past the
  // end.
  resetbits(*b, 1000);
  EXPECT_EQ(getbits(*b, 8), 0x0Fu);
  EXPECT_EQ(getbits(*b, 25), 0u);
  EXPECT_EQ(b->limit, 8);
}

} // namespace
