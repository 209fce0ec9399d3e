/*
 * Builds CBD files in memory, from raw records or from strings of points, and moves whole files
 * between disk and byte vectors. Both builders begin one cbdwriter with the layout, feed it in the
 * order given and collect the bytes at the end. Reading and writing use binary mode for text too,
 * so line ends pass unchanged.
 */
#include "support/cbdwriter.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

std::vector<uint8_t> cbdfile(const std::vector<cbdrawrecord>& records, const cbdlayout& layout) {
  cbdwriter w;
  cbdbegin(w, layout);
  for (const cbdrawrecord& r : records) cbdaddraw(w, r, 1);
  return cbdfilebytes(w);
}

std::vector<uint8_t> cbdfile(const std::vector<std::vector<pt>>& strings, const cbdlayout& layout) {
  cbdwriter w;
  cbdbegin(w, layout);
  std::vector<llrec> line;
  for (const auto& s : strings) {
    line.clear();
    for (pt p : s) line.push_back({p.lon, p.lat});
    // An empty string fails the test but is then skipped, so cbdaddline is never handed a size of
    // 0.
    EXPECT_FALSE(line.empty()) << "a string of no points";
    if (!line.empty()) {
      EXPECT_TRUE(cbdaddline(w, line.data(), line.size(), 1)) << "a step the format cannot hold";
    }
  }
  return cbdfilebytes(w);
}

void writebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> readbytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writetext(const std::string& path, const std::string& text) {
  writebytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string readtext(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
