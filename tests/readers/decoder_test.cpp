#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

#include "readers/decoder.h"
#include "support/cbdwriter.h"
#include "support/runner.h"
#include "writer/bitwriter.h"
#include "writer/huffman.h"

namespace {

std::vector<uint8_t> sunk;
void tovector(const uint8_t* b, int32_t n) { sunk.insert(sunk.end(), b, b + n); }

// Decodes a stream of bits given as text, first bit first.
std::vector<int32_t> decodebits(const std::string& bits, int symbols) {
  sunk.clear();
  startbits(tovector);
  for (char c : bits) putbits(c == '1', 1);
  flushbits();
  tempdir t;
  writebytes(t.file("s"), sunk);
  const int fd = open(t.file("s").c_str(), O_RDONLY);
  resetbits(fd, int64_t(sunk.size()) * 8);
  std::vector<int32_t> out;
  for (int i = 0; i < symbols; i++) out.push_back(getsymbol());
  close(fd);
  return out;
}

TEST(MakeDecoder, ShortCodesFillTheTable) {
  int32_t len[NSYMBOLS] = {2, 2, 1};
  ASSERT_TRUE(makedecoder(len, NSYMBOLS));
  EXPECT_EQ(std::vector<int16_t>(hufforder, hufforder + 3), (std::vector<int16_t>{2, 1, 0}));
  EXPECT_EQ(std::vector<int32_t>(huffbound, huffbound + 3), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(huffmaxlen, 2);
  EXPECT_EQ(hufffirstlong, 3);
  for (int p = 0; p < 2048; p++) EXPECT_EQ(hufftab[p], p % 2 == 0 ? 2 : p % 4 == 1 ? 1 : 0) << p;
}

TEST(MakeDecoder, CodeOrderOfEqualLengths) {
  const struct {
    std::vector<int32_t> lengths;
    std::vector<int16_t> order;
  } cases[] = {{{3, 1, 3, 2}, {1, 3, 2, 0}}, {{2, 2, 3, 3, 2}, {0, 1, 4, 3, 2}}};
  for (const auto& c : cases) {
    int32_t len[NSYMBOLS] = {};
    std::copy(c.lengths.begin(), c.lengths.end(), len);
    ASSERT_TRUE(makedecoder(len, NSYMBOLS));
    EXPECT_EQ(std::vector<int16_t>(hufforder, hufforder + huffused), c.order);
  }
}

TEST(MakeDecoder, CodesLongerThanElevenBits) {
  int32_t len[NSYMBOLS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12};
  ASSERT_TRUE(makedecoder(len, NSYMBOLS));
  EXPECT_EQ(huffmaxlen, 12);
  EXPECT_EQ(hufffirstlong, 11);
  EXPECT_EQ(std::vector<int32_t>(huffbound, huffbound + 13),
            (std::vector<int32_t>{2048, 3072, 3584, 3840, 3968, 4032, 4064, 4080, 4088, 4092, 4094, 4095, 4096}));
  EXPECT_EQ(hufftab[2047], -1);
  EXPECT_EQ(hufftab[1023], 10);
  // Eleven ones and a zero are symbol 11; twelve ones symbol 12; both take
  // twelve bits, and the short codes around them decode too.
  EXPECT_EQ(decodebits("111111111110" "111111111111" "0" "10" "1111111110", 5), (std::vector<int32_t>{11, 12, 0, 1, 9}));
}

TEST(MakeDecoder, RejectsLengthsThatAreNotACompleteCode) {
  const struct {
    const char* what;
    std::vector<int32_t> lengths;
    bool ok;
  } cases[] = {
      {"complete", {1, 2, 2}, true},
      {"one symbol of one bit", {0, 0, 1}, true},
      {"no symbol", {}, true},
      {"one symbol of two bits", {2}, false},
      {"incomplete", {1, 2}, false},
      {"over-full", {1, 1, 1}, false},
      {"over-full with short codes", {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, false},
      {"a length of 26", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 26}, false},
      {"a length of 31", {1, 31}, false},
  };
  for (const auto& c : cases) {
    int32_t len[NSYMBOLS] = {};
    std::copy(c.lengths.begin(), c.lengths.end(), len);
    EXPECT_EQ(makedecoder(len, NSYMBOLS), c.ok) << c.what;
  }
}

TEST(MakeDecoder, LoneSymbolCodeRejectsAOneBit) {
  int32_t len[NSYMBOLS] = {};
  len[77] = 1;
  ASSERT_TRUE(makedecoder(len, NSYMBOLS));
  EXPECT_EQ(decodebits("001", 3), (std::vector<int32_t>{77, 77, -1}));
}

TEST(MakeDecoder, EncodedSymbolsDecodeBackForAnyCounts) {
  std::mt19937 rng(19);
  for (int round = 0; round < 60; round++) {
    int32_t count[NSYMBOLS] = {};
    if (round % 5 == 0) {
      // Fibonacci counts: the longest codes the format allows.
      int32_t a = 1, b = 1;
      for (int s = 0; s < 26; s++) {
        count[(s * 79) % NSYMBOLS] = a;
        const int32_t c = a + b;
        a = b;
        b = c;
      }
    } else {
      const int used = 2 + int(rng() % 400);
      for (int i = 0; i < used; i++) count[rng() % NSYMBOLS] = 1 + int32_t(rng() % 5000);
    }
    makehuffman(count, NSYMBOLS, huffcode, hufflen);
    std::vector<int32_t> used;
    for (int s = 0; s < NSYMBOLS; s++)
      if (hufflen[s]) used.push_back(s);
    std::vector<int32_t> seq;
    for (int i = 0; i < 3000; i++) seq.push_back(used[rng() % used.size()]);
    sunk.clear();
    startbits(tovector);
    for (int32_t s : seq) putbits(uint32_t(huffcode[s]), hufflen[s]);
    putbits(rng() & 0x1FFFFFF, 25); // whatever follows the last code
    flushbits();
    tempdir t;
    writebytes(t.file("s"), sunk);
    const int fd = open(t.file("s").c_str(), O_RDONLY);
    resetbits(fd, int64_t(sunk.size()) * 8);
    ASSERT_TRUE(makedecoder(hufflen, NSYMBOLS));
    for (size_t i = 0; i < seq.size(); i++) ASSERT_EQ(getsymbol(), seq[i]) << "round " << round << ", symbol " << i;
    close(fd);
  }
}

} // namespace
