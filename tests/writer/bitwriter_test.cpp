// The bit writer: fields least significant bit first, whole bytes handed on
// as they complete, and the final byte always written.
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "support/kavelfixtures.h"
#include "writer/bitwriter.h"

namespace {

std::vector<uint8_t> sunk;
bitwriter writer;

// The stream as text, first bit first, from the bytes.
std::string bitsof(const std::vector<uint8_t>& bytes, size_t nbits) {
  std::string s;
  for (size_t b = 0; b < nbits; b++) s += (bytes[b / 8] >> (b % 8)) & 1 ? '1' : '0';
  return s;
}

// Random fields of 0 to 56 bits, values below 2^n, for some bytes of stream.
std::vector<std::pair<uint64_t, int32_t>> randomfields(std::mt19937& rng, size_t bytes) {
  std::vector<std::pair<uint64_t, int32_t>> fields;
  for (size_t total = 0; total < 8 * bytes;) {
    const int32_t n = int32_t(rng() % 57);
    fields.push_back({n == 0 ? 0 : ((uint64_t(rng()) << 32 | rng()) & ((uint64_t(1) << n) - 1)), n});
    total += size_t(n);
  }
  return fields;
}

TEST(BitWriter, FieldsGoLeastSignificantBitFirstAndTheLastByteIsAlwaysWritten) {
  struct cas {
    std::vector<std::pair<uint32_t, int32_t>> fields;
    std::vector<uint8_t> bytes;
  };
  const cas cases[] = {
      {{}, {0x00}},                            // nothing pending: a 0 byte all the same
      {{{1, 1}, {0, 1}, {3, 2}}, {0x0D}},      // 1, 0, 11
      {{{0xAB, 8}}, {0xAB, 0x00}},             // a whole byte, then the final 0 byte
      {{{0x1FFFFFF, 25}, {0, 7}, {1, 1}}, {0xFF, 0xFF, 0xFF, 0x01, 0x01}},
      {{{5, 3}, {0x1FFFFFF, 25}}, {0xFD, 0xFF, 0xFF, 0x0F}}, // a 25-bit field after 3 pending
  };
  for (const cas& c : cases) {
    sunk.clear();
    startbits(writer, tobytes, &sunk);
    for (auto [v, n] : c.fields) putbits(writer, v, n);
    flushbits(writer);
    EXPECT_EQ(sunk, c.bytes);
  }
}

TEST(BitWriter, RunOfFieldsWritesEveryBitInOrder) {
  // Random fields of 0 to 56 bits through a run, with putbits before and
  // after it, against the same bits laid down one at a time. Over 200000
  // bytes, so the buffer is handed on several times inside the run.
  std::mt19937 rng(11);
  const std::vector<std::pair<uint64_t, int32_t>> fields = randomfields(rng, 200000);
  for (int32_t before : {0, 3, 7, 13}) {
    const uint32_t lead = 0x1555u & ((1u << before) - 1);
    sunk.clear();
    startbits(writer, tobytes, &sunk);
    if (before > 0) putbits(writer, lead, before);
    bitrun r = beginbitrun(writer);
    for (auto [v, n] : fields) putrunbits(writer, r, v, n);
    endbitrun(writer, r);
    putbits(writer, 0x5, 3);
    flushbits(writer);
    const std::vector<uint8_t> run = sunk;

    // The same bits laid down one by one, by hand.
    sunk.clear();
    size_t nbits = 0;
    auto bit = [&](uint64_t v) {
      if (nbits % 8 == 0) sunk.push_back(0);
      sunk.back() |= uint8_t((v & 1) << (nbits % 8));
      nbits++;
    };
    for (int32_t b = 0; b < before; b++) bit(lead >> b);
    for (auto [v, n] : fields)
      for (int32_t b = 0; b < n; b++) bit(v >> b);
    for (int32_t b = 0; b < 3; b++) bit(0x5 >> b);
    if (nbits % 8 == 0) sunk.push_back(0); // the final byte, whole when nothing is pending
    ASSERT_EQ(run.size(), sunk.size()) << before;
    EXPECT_TRUE(run == sunk) << "first difference at byte "
                             << std::mismatch(run.begin(), run.end(), sunk.begin()).first - run.begin();
  }
}

TEST(BitWriter, IntoTheCallersBufferTheBytesAreThoseASinkGets) {
  // Random fields of 0 to 56 bits, some 100000 bytes of them, so that a
  // sink gets its buffer several times over.
  std::mt19937 rng(5);
  const std::vector<std::pair<uint64_t, int32_t>> fields = randomfields(rng, 100000);
  auto put = [&](bitwriter& w) {
    putbits(w, 0x2A, 6);
    bitrun r = beginbitrun(w);
    for (auto [v, n] : fields) putrunbits(w, r, v, n);
    endbitrun(w, r);
    flushbits(w);
  };
  sunk.clear();
  startbits(writer, tobytes, &sunk);
  put(writer);
  // The caller's block with room to spare, and guard bytes behind it.
  std::vector<uint8_t> block(sunk.size() + 64 + 100, 0xEE);
  startbitsin(writer, block.data(), block.size() - 100);
  put(writer);
  EXPECT_FALSE(writer.overflowed);
  ASSERT_EQ(writer.count, sunk.size());
  EXPECT_TRUE(std::equal(sunk.begin(), sunk.end(), block.begin()));
  for (size_t i = block.size() - 100; i < block.size(); i++) ASSERT_EQ(block[i], 0xEE) << i;

  // A block too small: marked, and nothing stored outside it.
  std::vector<uint8_t> small(1000 + 100, 0xEE);
  startbitsin(writer, small.data(), 1000);
  put(writer);
  EXPECT_TRUE(writer.overflowed);
  for (size_t i = 1000; i < small.size(); i++) ASSERT_EQ(small[i], 0xEE) << i;
}

TEST(BitWriter, RunStartsRightWhenTheBufferIsAlmostFull) {
  // 65535 bytes leave the buffer with less room than the 8-byte stores
  // need: it is handed on before the next field.
  sunk.clear();
  startbits(writer, tobytes, &sunk);
  for (int32_t i = 0; i < 65535; i++) putbits(writer, uint8_t(i), 8);
  putbits(writer, 1, 1);
  bitrun r = beginbitrun(writer);
  putrunbits(writer, r, 0x3FFFFFFFFFFFFF, 54);
  endbitrun(writer, r);
  flushbits(writer);
  // 55 bits: six whole bytes and the final one.
  ASSERT_EQ(sunk.size(), 65535u + 7u);
  for (int32_t i = 0; i < 65535; i++) ASSERT_EQ(sunk[size_t(i)], uint8_t(i)) << i;
  EXPECT_EQ(bitsof(std::vector<uint8_t>(sunk.begin() + 65535, sunk.end()), 56), std::string(55, '1') + "0");
}

// The sizes of the hand-ons, and their bytes.
struct handons {
  std::vector<int32_t> sizes;
  std::vector<uint8_t> bytes;
};
void record(void* to, const uint8_t* b, int32_t n) {
  handons& h = *static_cast<handons*>(to);
  h.sizes.push_back(n);
  h.bytes.insert(h.bytes.end(), b, b + n);
}

TEST(BitWriter, TheSinkGetsWholeBlocksButTheLast) {
  // Fields one at a time, and runs that ask for room for a batch at once
  // as writestream does, each with the buffer filling to every offset
  // near a block's end: every hand-on but the last is exactly BITBYTES,
  // and the bytes are those of a writer into one block big enough.
  std::mt19937 rng(3);
  for (int32_t room : {0, 1, 10, BITTAIL - BITSLACK}) {
    for (int32_t lead = 0; lead < 70; lead += 23) {
      const std::vector<std::pair<uint64_t, int32_t>> fields = randomfields(rng, 300000);
      auto put = [&](bitwriter& w) {
        for (int32_t i = 0; i < lead; i++) putbits(w, uint32_t(i), 8);
        bitrun r = beginbitrun(w);
        for (auto [v, n] : fields) {
          makeroom(w, r, room);
          putroombits(r, v, n);
        }
        endbitrun(w, r);
        flushbits(w);
      };
      handons h;
      startbits(writer, record, &h);
      put(writer);
      std::vector<uint8_t> block(h.bytes.size() + 64, 0);
      startbitsin(writer, block.data(), block.size());
      put(writer);
      ASSERT_FALSE(writer.overflowed);
      ASSERT_EQ(writer.count, h.bytes.size()) << room << " " << lead;
      EXPECT_TRUE(std::equal(h.bytes.begin(), h.bytes.end(), block.begin())) << room << " " << lead;
      ASSERT_GE(h.sizes.size(), 5u);
      for (size_t i = 0; i + 1 < h.sizes.size(); i++) ASSERT_EQ(h.sizes[i], BITBYTES) << room << " " << lead << " " << i;
      EXPECT_GT(h.sizes.back(), 0);
      EXPECT_LE(h.sizes.back(), BITBYTES);
    }
  }
}

TEST(BitWriter, ARequestBeyondTheTailStillFindsItsRoom) {
  // More room than the tail holds, asked for with less than a block
  // buffered: everything goes, and the fields after it are right.
  handons h;
  startbits(writer, record, &h);
  for (int32_t i = 0; i < 1000; i++) putbits(writer, uint8_t(i), 8);
  bitrun r = beginbitrun(writer);
  makeroom(writer, r, BITBYTES - BITSLACK);
  EXPECT_GE(bitroom(writer, r), BITBYTES - BITSLACK);
  for (int32_t i = 0; i < 1000; i++) putroombits(r, uint8_t(i + 7), 8);
  endbitrun(writer, r);
  flushbits(writer);
  ASSERT_EQ(h.bytes.size(), 2001u);
  for (int32_t i = 0; i < 1000; i++) {
    ASSERT_EQ(h.bytes[size_t(i)], uint8_t(i)) << i;
    ASSERT_EQ(h.bytes[size_t(1000 + i)], uint8_t(i + 7)) << i;
  }
  EXPECT_EQ(h.bytes.back(), 0);
}

} // namespace
