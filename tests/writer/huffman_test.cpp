/*
 * Checks how symbol counts become prefix codes and how used symbols are put in order. Fixed cases
 * pin exact lengths and codes, including how ties fall, while seeded random rounds check
 * properties that must hold for any input: agreement with a plain pairwise exchange, and complete,
 * prefix-free codes. The last two tests cover the edges, a count array longer than the tables and
 * a tree deeper than the code limit. Codes are compared as integers whose lowest bit goes on the
 * stream first.
 */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "writer/codeorder.h"
#include "writer/huffman.h"
#include "support/kavelfixtures.h"

namespace {

struct codecase {
  const char* what;
  std::map<int32_t, int32_t> counts;        // symbol -> count
  // A symbol missing here is expected to get length 0; its code is not checked.
  std::map<int32_t, std::pair<int, int>> want; // symbol -> (length, code)
};

// Ties make these values sensitive to order. Five equal counts give lengths 3, 3, 2, 2, 2, which
// the exchange orders as 2, 3, 4, 1, 0; stream codes 00, 01, 10, 110, 111 then go out in that
// order, so symbol 1 gets 110, stored lowest bit first as 3.
const codecase codecases[] = {
    {"two symbols, whatever their counts", {{5, 100}, {9, 1}}, {{5, {1, 0}}, {9, {1, 1}}}},
    {"five equal counts",
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}},
     {{0, {3, 7}}, {1, {3, 3}}, {2, {2, 0}}, {3, {2, 2}}, {4, {2, 1}}}},
    {"four equal counts", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, {2, 0}}, {1, {2, 2}}, {2, {2, 1}}, {3, {2, 3}}}},
    {"2, 1, 1", {{0, 2}, {1, 1}, {2, 1}}, {{0, {1, 0}}, {1, {2, 1}}, {2, {2, 3}}}},
    {"1, 1, 2", {{0, 1}, {1, 1}, {2, 2}}, {{0, {2, 3}}, {1, {2, 1}}, {2, {1, 0}}}},
    {"the worked example",
     {{1, 10}, {2, 10}, {3, 5}, {33, 5}, {34, 3}, {1025, 2}, {1057, 1}},
     {{1, {2, 0}}, {2, {2, 2}}, {3, {3, 1}}, {33, {3, 5}}, {34, {3, 3}}, {1025, {4, 7}}, {1057, {4, 15}}}},
    {"a single symbol", {{700, 5}}, {{700, {1, 0}}}},
    {"no symbol", {}, {}},
};

TEST(MakeHuffman, LengthsAndCodesOfKnownCases) {
  for (const codecase& c : codecases) {
    int32_t count[NSYMBOLS] = {};
    int32_t len[NSYMBOLS], code[NSYMBOLS];
    // Starting from -1 shows that the zero lengths of unused symbols are really written.
    std::fill(std::begin(len), std::end(len), -1);
    for (auto [s, n] : c.counts) count[s] = n;
    makehuffman(count, NSYMBOLS, code, len);
    for (int32_t s = 0; s < NSYMBOLS; s++) {
      auto w = c.want.find(s);
      if (w == c.want.end()) {
        EXPECT_EQ(len[s], 0) << c.what << ", symbol " << s;
      } else {
        EXPECT_EQ(len[s], w->second.first) << c.what << ", symbol " << s;
        EXPECT_EQ(code[s], w->second.second) << c.what << ", symbol " << s;
      }
    }
  }
}

TEST(CodeOrder, EqualLengthsKeepTheExchangeOrder) {
  for (const codeordercase& c : codeordercases) {
    int16_t order[NSYMBOLS];
    const int32_t n = codeorder(c.lengths, order);
    EXPECT_EQ(std::vector<int16_t>(order, order + n), c.order);
  }
}

TEST(CodeOrder, MatchesThePairwiseExchangeOnRandomLengths) {
  // The exchange ordering as it is defined: every position j against every
  // earlier i, exchanged when the one at j is strictly shorter.
  auto exchanged = [](const std::vector<int32_t>& len) {
    std::vector<int16_t> o;
    for (size_t s = 0; s < len.size(); s++)
      if (len[s] != 0) o.push_back(int16_t(s));
    // Not a stable sort: an exchange can carry a longer symbol past its equals, so
    // std::stable_sort would give another order.
    for (size_t j = 1; j < o.size(); j++)
      for (size_t i = 0; i < j; i++)
        if (len[size_t(o[j])] < len[size_t(o[i])]) std::swap(o[i], o[j]);
    return o;
  };
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    // Three lengths or all 25 of them, at the bottom or at the top, few
    // symbols or the full table, and unused symbols anywhere.
    const size_t symbols = round % 5 == 0 ? NSYMBOLS : 1 + rng() % 200;
    const int32_t lengths = round % 2 ? 3 : MAXCODELEN, lowest = round % 3 == 0 ? MAXCODELEN - 2 : 1;
    std::vector<int32_t> len(symbols);
    // About a quarter of the symbols are unused. The clamp matters when the full spread of lengths
    // starts near the top.
    for (int32_t& l : len) l = rng() % 4 == 0 ? 0 : std::min(lowest + int32_t(rng() % uint32_t(lengths)), MAXCODELEN);
    int16_t order[NSYMBOLS];
    const int32_t n = codeorder(len, order);
    ASSERT_EQ(std::vector<int16_t>(order, order + n), exchanged(len)) << "round " << round;
  }
}

TEST(MakeHuffman, RandomCountsGiveCompletePrefixFreeCodes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    int32_t count[NSYMBOLS] = {};
    const int used = 2 + int(rng() % 300);
    // Draws may repeat a symbol, the later count replacing the earlier. Every third round keeps
    // counts within 1 to 3 to force many ties.
    for (int i = 0; i < used; i++) count[rng() % NSYMBOLS] = 1 + int32_t(rng() % (round % 3 == 0 ? 3 : 100000));
    int32_t len[NSYMBOLS], code[NSYMBOLS];
    makehuffman(count, NSYMBOLS, code, len);
    std::vector<std::pair<uint32_t, int>> codes; // bits on the stream, first bit most significant
    double kraft = 0;
    for (int32_t s = 0; s < NSYMBOLS; s++) {
      ASSERT_EQ(len[s] > 0, count[s] > 0);
      if (!len[s]) continue;
      ASSERT_LE(len[s], 25);
      ASSERT_LT(uint32_t(code[s]), 1u << len[s]);
      uint32_t msb = 0;
      // Reverses the code into reading order: code 3 of length 3 becomes 110, or 6.
      for (int b = 0; b < len[s]; b++) msb = msb << 1 | (uint32_t(code[s]) >> b & 1);
      codes.push_back({msb, len[s]});
      kraft += 1.0 / double(1u << len[s]);
    }
    // Exact comparison works because the terms are powers of two no smaller than 2^-25. A lone
    // symbol would give 0.5.
    EXPECT_EQ(kraft, 1.0);
    for (size_t i = 0; i < codes.size(); i++)
      for (size_t j = 0; j < codes.size(); j++) {
        // Equal lengths stay in, with a shift of 0, so duplicate codes are caught too.
        if (i == j || codes[i].second > codes[j].second) continue;
        EXPECT_NE(codes[j].first >> (codes[j].second - codes[i].second), codes[i].first)
            << "one code is a prefix of another";
      }
  }
}

TEST(MakeHuffman, CountsPastTheTablesAreNotLookedAt) {
  // The node stores hold the tree of 2048 symbols; a longer count array
  // is read no further.
  std::vector<int32_t> count(3 * NSYMBOLS, 1);
  count[0] = 5;
  std::vector<int32_t> len(3 * NSYMBOLS, -1), code(3 * NSYMBOLS, -1);
  makehuffman(count.data(), int32_t(count.size()), code.data(), len.data());
  for (size_t s = 0; s < count.size(); s++) ASSERT_EQ(len[s] > 0, s < size_t(NSYMBOLS)) << s;
  // Still -1 rather than 0: the length past the table is not even written.
  ASSERT_EQ(len[NSYMBOLS], -1);
}

TEST(MakeHuffman, LengthsBeyondTheLimitLeaveCodesUntouched) {
  // Fibonacci counts make a tree as deep as there are symbols.
  int32_t count[NSYMBOLS] = {};
  const std::vector<int32_t> f = fibonacci(30);
  std::copy(f.begin(), f.end(), count);
  int32_t len[NSYMBOLS], code[NSYMBOLS];
  std::fill(std::begin(code), std::end(code), -7);
  makehuffman(count, NSYMBOLS, code, len);
  // Lengths are filled in for the whole table even when the deepest is over the limit; only the
  // codes are withheld.
  EXPECT_EQ(*std::max_element(std::begin(len), std::end(len)), 29);
  for (int32_t c : code) EXPECT_EQ(c, -7);
}

} // namespace
