// Runs on the real world data beside the checkout: every file at the usage
// text's settings and with nothing simplified.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "support/cbdwriter.h"
#include "support/runner.h"
#include "support/sha256.h"

namespace {


// Digests of the outputs, each agreed by the tool and by the independent
// reference converter in tests/reference (bytes and printed text alike).
struct digest {
  // Settings are kept as text because they go to the command line as they stand, ".2" included.
  const char* file;
  const char* tol;
  const char* maxdist;
  const char* angles;
  const char* sha256;
};
// The first two borders files share their digests at each of the five settings. With nothing
// simplified or inserted, at 0 0 1296000, the four borders files have one digest between them, as
// they also do at the coarsest setting.
const digest digests[] = {
    {"borders-h.cbd", "16", "200", "16384", "df795f8a62f62b5214f1be91e09bf0cb8400841ac5355d7732d52bf7761140b2"},
    {"borders-h.cbd", "5", "100", "65536", "8e06c611f73b60f8ffd3f1a2ec8f927e060adc2a904f64c028b13f7386ad0c3a"},
    {"borders-h.cbd", ".2", "10", "524288", "89d2376caeeb1f1a8f1ad2e88c8733dfc79e003a1dc5598c72a018932a80b701"},
    {"borders-h.cbd", "2", "100", "131072", "71c4cb0e6729bdb8e6f35458fd5c5dcae967bb989cdb612616bffc8e90307ed4"},
    {"borders-h.cbd", "0", "0", "1296000", "bd7a79c30563c4d9f6be019e8fb6ceb8906584914ee5d05d844d711d9b9beef2"},
    {"borders-h-be.cbd", "16", "200", "16384", "df795f8a62f62b5214f1be91e09bf0cb8400841ac5355d7732d52bf7761140b2"},
    {"borders-h-be.cbd", "5", "100", "65536", "8e06c611f73b60f8ffd3f1a2ec8f927e060adc2a904f64c028b13f7386ad0c3a"},
    {"borders-h-be.cbd", ".2", "10", "524288", "89d2376caeeb1f1a8f1ad2e88c8733dfc79e003a1dc5598c72a018932a80b701"},
    {"borders-h-be.cbd", "2", "100", "131072", "71c4cb0e6729bdb8e6f35458fd5c5dcae967bb989cdb612616bffc8e90307ed4"},
    {"borders-h-be.cbd", "0", "0", "1296000", "bd7a79c30563c4d9f6be019e8fb6ceb8906584914ee5d05d844d711d9b9beef2"},
    {"borders-h-new.cbd", "16", "200", "16384", "df795f8a62f62b5214f1be91e09bf0cb8400841ac5355d7732d52bf7761140b2"},
    {"borders-h-new.cbd", "5", "100", "65536", "d3ae2214b95ea51b414a36cc98a80d5dd60c770b20c5c662ec5fee04c0e1fd3e"},
    {"borders-h-new.cbd", ".2", "10", "524288", "73af7fd1b63e5fe7ad4ea28ca884487c3f75ce84ede8cc66b27d2c3b0b473bc5"},
    {"borders-h-new.cbd", "2", "100", "131072", "ce505025b0ff85ae7a7fca1d5865529841da2b57d37b74692212955ebb9af99a"},
    {"borders-h-new.cbd", "0", "0", "1296000", "bd7a79c30563c4d9f6be019e8fb6ceb8906584914ee5d05d844d711d9b9beef2"},
    {"borders-h-new-be.cbd", "16", "200", "16384", "df795f8a62f62b5214f1be91e09bf0cb8400841ac5355d7732d52bf7761140b2"},
    {"borders-h-new-be.cbd", "5", "100", "65536", "d3ae2214b95ea51b414a36cc98a80d5dd60c770b20c5c662ec5fee04c0e1fd3e"},
    {"borders-h-new-be.cbd", ".2", "10", "524288", "de641287c6c88391907a7e2dc98ab0cbf919c7f5f8b1041027191298382e98e3"},
    {"borders-h-new-be.cbd", "2", "100", "131072", "ce505025b0ff85ae7a7fca1d5865529841da2b57d37b74692212955ebb9af99a"},
    {"borders-h-new-be.cbd", "0", "0", "1296000", "bd7a79c30563c4d9f6be019e8fb6ceb8906584914ee5d05d844d711d9b9beef2"},
    {"rivers-h.cbd", "16", "200", "16384", "129de757a251bb0966481b93953b6a9e2d1bf58277fb2568073aa274558bee46"},
    {"rivers-h.cbd", "5", "100", "65536", "9159c0c8b4985583925a7eaae72afd0232ab9970abc867b341aaee87880e9db1"},
    {"rivers-h.cbd", ".2", "10", "524288", "51969a86374d3d38f32ef75e859f0be0858d1b8b8d0151170ff489bdb45e89cb"},
    {"rivers-h.cbd", "2", "100", "131072", "e9280b21a2e0a74ade60267882f6ceab786fa60eb2a2868f6e0f21294a56f70b"},
    {"rivers-h.cbd", "0", "0", "1296000", "01cadd2ccda1cfc5bf37db8fea68cb0f7755c68a097622f6eab4dff2d985cb30"},
    {"coast-h.cbd", "16", "200", "16384", "16dd7b96ea65f4572a0fad0281851d43362df13c35ba0dbfc85320ee3bb35ab8"},
    {"coast-h.cbd", "5", "100", "65536", "05098f9fc991b9acca551ba7fb74f4854fc72fb7db2b73aab63e3114a75c4f2b"},
    {"coast-h.cbd", ".2", "10", "524288", "efaa154fb32e87b2ecf597b4f734441fec66151a003b0db91ea1ac8e773abec5"},
    {"coast-h.cbd", "2", "100", "131072", "1c1cf822a5b644da27e731ee38edcbc7856d6dc3df26ee7bd9d7eae8cd479076"},
    {"coast-h.cbd", "0", "0", "1296000", "c6860ae95b69f8c224ffc3376879a774f4e1c0071acd6472d238399d2fc0e2fd"},
};

// Pins the exact output bytes, so a change in rounding, point order or code construction shows up
// here even if the new file would still read back well.
TEST(RealDataDigests, OutputsMatchTheReference) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  for (const digest& g : digests) {
    const runresult r = runquarlen({d + "/" + g.file, t.file("o.dat"), g.tol, g.maxdist, g.angles});
    // Stops at the first failed run: the runs share o.dat, and going on could compare the digest
    // with the output of the run before.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sha256hex(readbytes(t.file("o.dat"))), g.sha256) << g.file << " at " << g.tol << " " << g.maxdist << " " << g.angles;
  }
}

// Checks that a list given with @ puts several inputs into one output. The digests belong to the
// combined file and cannot be derived from those of the single files.
TEST(RealDataDigests, WorldListCombinesTheThreeFiles) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  const struct {
    // A row holds the three settings in command line order and then the digest of the combined
    // output.
    const char *tol, *maxdist, *angles, *sha256;
  } world[] = {
    {"16", "200", "16384", "f8ffb5a93de205cb9353bbb0b92a541fa44fd5fcae50c320509b55e7a8814766"},
    {"5", "100", "65536", "409f2b3c8010114686a9a2feeb10c88424589aa844702f39ad17aa9044a5968c"},
    {".2", "10", "524288", "4e5be1c65675b6e3b755d3b3ee7670a30b736609096fd72b5ebc5e2e784088d5"},
    {"2", "100", "131072", "b6cb9c2b5f71a075a32ec3c1789b3a4249e337430600cded451dabe7edf5d842"},
    {"0", "0", "1296000", "0310142b290bd35a3abd43689cab9990b88a84eea085fcb2ab3da64942e7cf55"},
  };
  tempdir t;
  for (const auto& w : world) {
    // Run from the data folder, as the list names the files relative to it.
    const runresult r = runexe({"@world-h.txt", t.file("w.dat"), w.tol, w.maxdist, w.angles}, d);
    // As the rows write to the same w.dat, a failed run has to stop the test before an older
    // output is hashed.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sha256hex(readbytes(t.file("w.dat"))), w.sha256) << w.angles;
  }
}

// Feeds the program its own output as input, alone and in lists beside CBD files, where one run
// has to switch between the two readers.
TEST(RealDataDigests, KavelOutputsRecompressedAndMixedWithCbd) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  const std::string k1 = t.file("coast.dat"), k2 = t.file("borders.dat");
  // The coast is kept unsimplified, while the borders are already simplified at 524288 angles, so
  // the runs below start from both kinds of file. Both must exist before the first run.
  ASSERT_EQ(runquarlen({d + "/coast-h.cbd", k1, "0", "0", "1296000"}).status, 0);
  ASSERT_EQ(runquarlen({d + "/borders-h.cbd", k2, ".2", "10", "524288"}).status, 0);
  // Writes one path to a line and returns the name with the @ that marks a list. The list lies in
  // the temporary folder and names its files by the paths given here, so the run needs no special
  // working folder.
  auto list = [&](const std::string& name, const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += f + "\n";
    writetext(t.file(name), text);
    return std::string("@").append(t.file(name));
  };
  // The angles differ from those of the inputs, so coordinates are converted on the way: 524288 to
  // 131072 is a plain factor of 4, but 1296000 to 65536 is no whole number. The last list puts the
  // KAVEL file between two CBD files, so the reader changes in both directions.
  const struct {
    std::string infile;
    const char *tol, *maxdist, *angles, *sha256;
  } runs[] = {
      {k1, "5", "100", "65536", "e66836d5a3ed64712dc6a76ebbe35d4d92cee72c8a1d1eddfdacf7d006b7cbec"},
      {k1, "16", "200", "16384", "5b11ccf60fcb796945b8e39de1667e731eca448fdf9d9e8d83fdb7ead1cd5be0"},
      {list("a.txt", {k2, d + "/rivers-h.cbd"}), "2", "100", "131072", "1935473f1902bf68ff910b35ff65cc01797f87f7545c558fca974951bd213505"},
      {list("b.txt", {d + "/rivers-h.cbd", k2, d + "/borders-h-new.cbd"}), "5", "100", "65536",
       "8f50095ef91692c2a4171aadab046499b5e803c32a1ede3f8c8730f8ea15bbf4"},
  };
  for (const auto& r : runs) {
    const runresult res = runquarlen({r.infile, t.file("o.dat"), r.tol, r.maxdist, r.angles});
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(sha256hex(readbytes(t.file("o.dat"))), r.sha256) << r.infile << " at " << r.angles;
  }
}

// The parameter is the name of a data file, so each file passes, fails or is skipped as a test of
// its own.
class RealData : public testing::TestWithParam<const char*> {};

TEST_P(RealData, EverySettingWritesAFileThatReadsBack) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  for (const datasetting& s : datasettings) {
    const std::string out = t.file("out.dat");
    const runresult r = runquarlen({d + "/" + GetParam(), out, s.tol, s.maxdist, s.units});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(r.out.ends_with("All done!\n"));
    // Read back with nothing simplified at the same number of angles, the
    // output is written again byte for byte.
    const runresult again = runquarlen({out, t.file("again.dat"), "0", "0", s.units});
    ASSERT_EQ(again.status, 0) << again.out;
    // The first output is already rounded to these units and simplified, so the second run has
    // nothing left to change. Any difference means that reading or writing altered a point, a
    // break between lines or a code.
    EXPECT_EQ(readbytes(t.file("again.dat")), readbytes(out))
        << GetParam() << " at " << s.tol << " " << s.maxdist << " " << s.units;
    // Keeps the text from the last "Numpoints" to the end, as the earlier lines name the input and
    // so differ between the runs. Without that word substr throws and the test fails.
    const auto summary = [](const std::string& o) { return o.substr(o.rfind("Numpoints")); };
    EXPECT_EQ(summary(again.out), summary(r.out));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealData, testing::ValuesIn(datafiles),
                         [](const testing::TestParamInfo<const char*>& i) {
                           // Test names may hold just letters, digits and underscores, so
                           // borders-h.cbd would become borders_h_cbd. Two files that differ in
                           // punctuation alone would get the same name, which the framework
                           // refuses. The cast is needed because isalnum is undefined for negative
                           // values.
                           std::string n = i.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Relies on the order of datafiles: entries 0 and 1 have to be the arc-second files and 2 and 3
// the finer ones of the same map. Reordering that list would compare different maps.
TEST(RealDataBorders, EncodingsOfOneMapGiveOneOutput) {
  const std::string d = datadir();
  if (d.empty()) GTEST_SKIP() << "no real data beside the checkout";
  tempdir t;
  // Uses EXPECT since the ASSERT macros need a function returning void. The bytes are returned as
  // a value because the next call overwrites o.dat.
  auto output = [&](const char* file, const datasetting& s) {
    const runresult r = runquarlen({d + "/" + file, t.file("o.dat"), s.tol, s.maxdist, s.units});
    EXPECT_EQ(r.status, 0) << r.out;
    return readbytes(t.file("o.dat"));
  };
  // The two arc-second files agree at every setting. The files in finer
  // units agree with them whenever nothing is inserted, since inserted
  // points are rounded in each file's own units.
  for (const datasetting& s : datasettings) EXPECT_EQ(output(datafiles[1], s), output(datafiles[0], s)) << s.units;
  // The middle value, maxdist, is "0" in these three settings, which keeps insertion off while two
  // of them still simplify. The last has 360 * 3600 = 1296000 angles, one to the arc-second.
  for (const datasetting s :
       {datasetting{"5", "0", "65536"}, datasetting{".2", "0", "524288"}, datasetting{"0", "0", "1296000"}}) {
    // The first file's output is made once for each setting and the other three are held against
    // it, so agreement with it means that the four agree among themselves.
    const std::vector<uint8_t> first = output(datafiles[0], s);
    for (int i = 1; i < 4; i++)
      EXPECT_EQ(output(datafiles[i], s), first) << datafiles[i] << " at " << s.tol << " " << s.units;
  }
}

} // namespace
