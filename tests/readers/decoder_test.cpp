// The decoding tables, by what they decode: codes given as bits, and codes
// that the code construction made.
#include <gtest/gtest.h>
#include <memory>
#include <random>

#include "readers/decoder.h"
#include "support/kavelfixtures.h"
#include "writer/bitwriter.h"
#include "writer/huffman.h"

namespace {

// Decodes `symbols` codes from a stream given as text, first bit first,
// with the tables; -1 for bits that match no code.
std::vector<int32_t> decodebits(const decodetables& t, const std::string& bits, int symbols) {
  const bytes stream = bitstream(bits);
  auto b = std::make_unique<bitreader>();
  bitsource(*b, stream.data(), stream.size());
  resetbits(*b, int64_t(stream.size()) * 8);
  std::vector<int32_t> out;
  for (int i = 0; i < symbols; i++) {
    const int32_t e = getcode(*b, t);
    out.push_back(e == NOCODE ? -1 : entrysymbol(e));
  }
  return out;
}

std::unique_ptr<decodetables> tablesfor(const std::vector<int32_t>& lengths, bool* ok = nullptr) {
  int32_t len[NSYMBOLS] = {};
  std::copy(lengths.begin(), lengths.end(), len);
  auto t = std::make_unique<decodetables>();
  const bool built = makedecoder(*t, len, NSYMBOLS);
  if (ok) *ok = built;
  else EXPECT_TRUE(built);
  return t;
}

// The canonical code of each position in a code order of these lengths, as
// text, first bit first: the codes of each length are consecutive numbers
// from where the shorter ones end.
std::vector<std::string> canonical(const std::vector<int32_t>& lengths, const std::vector<int16_t>& order) {
  std::vector<std::string> codes;
  uint64_t next = 0;
  int32_t cur = 0;
  for (int16_t s : order) {
    next <<= lengths[size_t(s)] - cur;
    cur = lengths[size_t(s)];
    std::string c;
    for (int32_t b = cur - 1; b >= 0; b--) c += (next >> b) & 1 ? '1' : '0';
    codes.push_back(c);
    next++;
  }
  return codes;
}

TEST(MakeDecoder, EachPositionOfTheCodeOrderGetsItsCanonicalCode) {
  // Read back in code order, the canonical codes give the symbols of the
  // exchange ordering, not ascending ones.
  for (const codeordercase& c : codeordercases) {
    double kraft = 0;
    for (int32_t l : c.lengths) kraft += l ? 1.0 / double(1 << l) : 0;
    if (kraft != 1) continue; // an order for the exchange alone, not a code a file may hold
    const auto t = tablesfor(c.lengths);
    std::string bits;
    for (const std::string& code : canonical(c.lengths, c.order)) bits += code;
    std::vector<int32_t> want(c.order.begin(), c.order.end());
    EXPECT_EQ(decodebits(*t, bits, int(want.size())), want);
  }
}

TEST(MakeDecoder, ShortCodesDecodeWhateverFollowsThem) {
  // Lengths 2, 2, 1: symbol 2 is "0", 1 is "10", 0 is "11"; the lookup of
  // 11 bits sees every continuation alike.
  const auto t = tablesfor({2, 2, 1});
  EXPECT_EQ(decodebits(*t, "0" "10" "11" "0" "0" "11" "10", 7), (std::vector<int32_t>{2, 1, 0, 2, 2, 0, 1}));
}

TEST(MakeDecoder, CodesLongerThanElevenBits) {
  const auto t = tablesfor({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12});
  EXPECT_EQ(t->maxlen, 12);
  // Eleven ones and a zero are symbol 11; twelve ones symbol 12; both take
  // twelve bits, and the short codes around them decode too.
  EXPECT_EQ(decodebits(*t, "111111111110" "111111111111" "0" "10" "1111111110" "11111111110", 6),
            (std::vector<int32_t>{11, 12, 0, 1, 9, 10}));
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
    bool ok;
    tablesfor(c.lengths, &ok);
    EXPECT_EQ(ok, c.ok) << c.what;
  }
}

TEST(MakeDecoder, LoneSymbolCodeRejectsAOneBit) {
  std::vector<int32_t> len(78);
  len[77] = 1;
  const auto t = tablesfor(len);
  EXPECT_EQ(decodebits(*t, "001", 3), (std::vector<int32_t>{77, 77, -1}));
}

TEST(MakeDecoder, NoSymbolDecodesNothing) {
  const auto t = tablesfor({});
  EXPECT_EQ(decodebits(*t, "0101", 1), std::vector<int32_t>{-1});
}

TEST(MakeDecoder, EncodedSymbolsDecodeBackForAnyCounts) {
  std::mt19937 rng(19);
  for (int round = 0; round < 60; round++) {
    int32_t count[NSYMBOLS] = {};
    if (round % 5 == 0) {
      // Fibonacci counts: the longest codes the format allows.
      const std::vector<int32_t> f = fibonacci(26);
      for (size_t s = 0; s < f.size(); s++) count[(s * 79) % NSYMBOLS] = f[s];
    } else {
      const int used = 2 + int(rng() % 400);
      for (int i = 0; i < used; i++) count[rng() % NSYMBOLS] = 1 + int32_t(rng() % 5000);
    }
    int32_t len[NSYMBOLS], code[NSYMBOLS];
    makehuffman(count, NSYMBOLS, code, len);
    std::vector<int32_t> used;
    for (int s = 0; s < NSYMBOLS; s++)
      if (len[s]) used.push_back(s);
    std::vector<int32_t> seq;
    for (int i = 0; i < 3000; i++) seq.push_back(used[rng() % used.size()]);
    bytes stream;
    auto w = std::make_unique<bitwriter>();
    startbits(*w, tobytes, &stream);
    for (int32_t s : seq) putbits(*w, uint32_t(code[s]), len[s]);
    putbits(*w, rng() & 0x1FFFFFF, 25); // whatever follows the last code
    flushbits(*w);
    auto t = std::make_unique<decodetables>();
    ASSERT_TRUE(makedecoder(*t, len, NSYMBOLS));
    auto b = std::make_unique<bitreader>();
    bitsource(*b, stream.data(), stream.size());
    resetbits(*b, int64_t(stream.size()) * 8);
    for (size_t i = 0; i < seq.size(); i++) {
      const int32_t e = getcode(*b, *t);
      ASSERT_NE(e, NOCODE) << "round " << round << ", symbol " << i;
      ASSERT_EQ(entrysymbol(e), seq[i]) << "round " << round << ", symbol " << i;
      ASSERT_EQ(entrylength(e), len[seq[i]]);
    }
  }
}

} // namespace
