// The C++ header: whole strings, the same bytes, errors as exceptions.
#include <cerrno>
#include <gtest/gtest.h>

#include "lib/libsupport.h"
#include "quarlen/quarlen.hpp"

namespace {

TEST(LibCpp, StringsRoundTripAndErrorsThrow) {
  const strings ss = everyclass(31, 65536, 25);
  quarlen::writer w(65536);
  for (const auto& s : ss) {
    quarlen::line l;
    for (const pt& p : s) {
      l.lon.push_back(p.lon);
      l.lat.push_back(p.lat);
    }
    w.add(l);
  }
  const std::vector<uint8_t> file = w.bytes();
  // The C++ writer must give byte for byte what the C calls in writelib give for the same strings
  // and units.
  EXPECT_EQ(file, writelib(ss, 65536));
  quarlen::reader r = quarlen::reader::memory(file.data(), file.size());
  EXPECT_EQ(r.units(), 65536);
  strings got;
  quarlen::line l;
  // One line object serves every round, so next has to replace its contents: points left from the
  // string before would make got differ from ss.
  while (r.next(l)) {
    got.emplace_back();
    for (size_t i = 0; i < l.lon.size(); i++) got.back().push_back({l.lon[i], l.lat[i]});
  }
  EXPECT_TRUE(got == ss);

  try {
    quarlen::reader::open("/nonexistent/x.dat");
    FAIL() << "no exception";
  } catch (const quarlen::error& e) {
    EXPECT_EQ(e.code, QUARLEN_ERR_IO);
    EXPECT_EQ(e.sys_errno, ENOENT);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/x.dat"), std::string::npos);
  }
  // Zero units are refused by the constructor itself, before any line is added.
  EXPECT_THROW(quarlen::writer(0), quarlen::error);
  // A line whose arrays differ in length is refused, and nothing of it
  // is added.
  for (const quarlen::line& bad : {quarlen::line{{1, 2, 3}, {1, 2}}, quarlen::line{{1}, {1, 2}}, quarlen::line{{}, {5}}}) {
    quarlen::writer w2(360);
    try {
      w2.add(bad);
      FAIL() << "no exception";
    } catch (const quarlen::error& e) {
      EXPECT_EQ(e.code, QUARLEN_ERR_ARGUMENT);
    }
    // The writer still works after the refusal, and its bytes equal those of a writer that was
    // given no strings at all.
    EXPECT_EQ(w2.bytes(), writelib({}, 360));
  }
}

} // namespace
