// Seed inputs, made here from the project's own writers.

#include <cstring>
#include <random>

#include "fuzzcheck.h"
#include "fuzzenv.h"

const char* const targetnames[6] = {"cbd", "kavel", "filelist", "roundtrip", "lib", "simplify"};

checkfn checkfor(const std::string& target) {
  if (target == "cbd") return checkcbd;
  if (target == "kavel") return checkkavel;
  if (target == "filelist") return checkfilelist;
  if (target == "roundtrip") return checkroundtrip;
  if (target == "lib") return checklib;
  if (target == "simplify") return checksimplify;
  return nullptr;
}

namespace {

using strs = std::vector<std::vector<llrec>>;

// Strings with steps of every size, small ones most often.
strs randomstrings(uint32_t seed, int count, int maxlen, int32_t spread) {
  std::mt19937 rng(seed);
  strs ss;
  for (int s = 0; s < count; s++) {
    std::vector<llrec> line{{int32_t(rng() % uint32_t(2 * spread)) - spread, int32_t(rng() % uint32_t(spread)) - spread / 2}};
    const int n = 1 + int(rng() % uint32_t(maxlen));
    for (int i = 1; i < n; i++) {
      const int32_t big = (rng() % 8 == 0) ? int32_t(rng() % 200000) - 100000 : 0;
      line.push_back({line.back().lon + int32_t(rng() % 129) - 64 + big, line.back().lat + int32_t(rng() % 257) - 128});
    }
    ss.push_back(line);
  }
  return ss;
}

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// A round-trip or simplify input: units, the simplification's settings
// (simplify only), then point commands (see roundtripcheck.cpp,
// simplifycheck.cpp and pointcommands).
struct rtinput {
  std::vector<uint8_t> b;
  explicit rtinput(uint32_t units, std::initializer_list<uint8_t> settings = {}) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t((units - 1) >> (8 * i)));
    for (uint8_t v : settings) b.push_back(v);
  }
  rtinput& cmd(int kind, bool start, int repeat, std::initializer_list<uint8_t> operands) {
    b.push_back(uint8_t((start ? 1 : 0) | kind << 1 | (repeat - 1) << 4));
    b.insert(b.end(), operands);
    return *this;
  }
};

} // namespace

std::vector<seedinput> seedsfor(const std::string& target) {
  fuzzfolder();
  std::vector<seedinput> out;
  if (target == "cbd") {
    const strs few = randomstrings(1, 4, 12, 600000);
    const cbdshape shapes[] = {{},
                               {.bigendian = true},
                               {.newversion = true, .shift = -1, .latbias = 100, .lonbias = -7},
                               {.newversion = true, .bigendian = true, .shift = 2, .dirlast = true},
                               {.dirlast = true, .alllong = true}};
    int k = 0;
    for (const cbdshape& s : shapes) out.push_back({"shape" + std::to_string(k++) + ".cbd", cbdbytes(few, s), true});
    out.push_back({"onepoint.cbd", cbdbytes({{{5, 6}}}, {}), true});
    std::vector<uint8_t> negative = cbdbytes({{{5, 6}, {7, 8}}}, {});
    negative[20 + 28 + 12] = 0x00;
    negative[20 + 28 + 13] = 0x80; // a delta count of -32768: the first point alone
    out.push_back({"negativecount.cbd", negative, true});
    out.push_back({"norecords.cbd", cbdbytes({}, {.newversion = true}), true});
    out.push_back({"invalidheader.cbd", std::vector<uint8_t>(20, 0), false});
    std::vector<uint8_t> cut = cbdbytes(few, {});
    cut.resize(cut.size() - 3);
    out.push_back({"cut.cbd", cut, false});
    // Larger than the reader's window, so that reads cross its refills.
    out.push_back({"large.cbd", cbdbytes(randomstrings(2, 40, 400, 1 << 28), {.alllong = true}), true});
  } else if (target == "kavel" || target == "lib") {
    out.push_back({"empty.dat", kavelbytes({}, 360), true});
    out.push_back({"twopoints.dat", kavelbytes({{{100, 50}, {103, 50}}}, 16384), true});
    out.push_back({"strings.dat", kavelbytes(randomstrings(3, 6, 30, 30000), 65536), true});
    out.push_back({"oddunits.dat", kavelbytes({{{180, 0}, {-180, 1}, {179, 2}, {-179, 3}}, {{0, 0}, {90, 90}}}, 361), true});
    // Skewed counts give codes longer than 11 bits.
    strs skewed{{}};
    int32_t lon = 0;
    for (int c = 1; c <= 16; c++)
      for (int i = 0; i < (1 << (16 - c)) && i < 3000; i++) skewed[0].push_back({lon += (1 << (c - 1)), 0});
    out.push_back({"longcodes.dat", kavelbytes(skewed, 1 << 24), true});
    // More than one block of the bit reader.
    out.push_back({"large.dat", kavelbytes(randomstrings(4, 60, 400, 1 << 22), 1 << 24), true});
    std::vector<uint8_t> cut = kavelbytes(randomstrings(5, 3, 20, 30000), 65536);
    cut.resize(cut.size() / 2);
    out.push_back({"cut.dat", cut, false});
    out.push_back({"zerounits.dat", std::vector<uint8_t>(12, 0), false});
  } else if (target == "filelist") {
    out.push_back({"names.txt", text("a.cbd b.dat\n"), true});
    out.push_back({"mixed.txt", text("*.cbd\r\nsub\\*.dat\t@x.dat\n"), true});
    out.push_back({"deep.txt", text("sub/deep/* subl/*.CBD"), true});
    out.push_back({"star.txt", text("*"), true});
    out.push_back({"wild.txt", text("st*r.dat q?.dat ?.* *\xE9*"), true});
    out.push_back({"case.txt", text("sub/X.CBD LOWER.CBD"), true});
    out.push_back({"missing.txt", text("a.cbd missing.cbd"), false});
    out.push_back({"folder.txt", text("dir.cbd"), false});
  } else if (target == "roundtrip") {
    out.push_back({"small.rt", rtinput(360).cmd(1, true, 1, {10, 20}).cmd(1, false, 3, {5, 0xFB}).cmd(6, true, 1, {1, 2}).b, true});
    out.push_back({"duplicates.rt", rtinput(65536).cmd(0, true, 4, {}).cmd(2, false, 1, {0, 1, 0, 2}).cmd(0, true, 2, {}).cmd(1, false, 1, {1, 1}).b, true});
    out.push_back({"odd.rt", rtinput(361).cmd(6, true, 5, {0, 3}).cmd(7, false, 2, {0xFE, 9, 1}).cmd(1, true, 1, {0x80, 0x7F}).b, true});
    out.push_back({"wide.rt", rtinput(33554430).cmd(3, true, 16, {0, 0, 0x10, 0, 0, 0xF0}).cmd(4, true, 1, {1, 2, 3, 4, 5}).b, true});
    out.push_back({"farlatitude.rt", rtinput(1 << 20).cmd(1, true, 1, {1, 1}).cmd(5, false, 1, {0, 0, 0, 0x40, 0}).b, false});
    rtinput longstring(1 << 24);
    for (int i = 0; i < 1100; i++) longstring.cmd(1, i == 0, 16, {uint8_t(i), uint8_t(i * 7)});
    out.push_back({"longstring.rt", longstring.b, true});
  } else if (target == "simplify") {
    // The settings: tolerance 5 km (index 6), 0.2 km (4) or 0.0005 km (0),
    // stretched by 1 + x / 256; maxdist 0, 1 km (3) or 10 km (4).
    out.push_back({"twopoints.sp", rtinput(1296000, {6, 0, 3}).cmd(1, true, 2, {100, 50}).b, false});
    // Along a meridian, and nearly so: the bound reduces it to its ends.
    out.push_back({"meridian.sp", rtinput(1296000, {6, 0, 4}).cmd(1, true, 16, {0, 100}).cmd(1, false, 16, {1, 100}).b, true});
    // A short string near the pole, within maxdist: the bound reduces it
    // to its ends, whose vectors are still made (the chord's length is not
    // known from the integers there), and the densification measures them.
    out.push_back({"nearpole.sp", rtinput(1296000, {6, 0, 4}).cmd(5, true, 1, {0x80, 0xD5, 0x04, 0x00, 0}).cmd(1, false, 4, {10, 10}).b, true});
    // Small steps at a small tolerance: nearly every point kept, a great
    // many short stretches.
    rtinput dense(1296000, {4, 40, 4});
    for (int i = 0; i < 300; i++) dense.cmd(1, false, 1, {uint8_t(i * 37), uint8_t(i * 11 + 3)});
    out.push_back({"dense.sp", dense.b, true});
    // Points again and back where they were: ties and chords of no length.
    out.push_back({"repeats.sp", rtinput(65536, {0, 0, 0}).cmd(1, true, 1, {5, 5}).cmd(0, false, 4, {}).cmd(1, false, 1, {0xFB, 0xFB})
                                     .cmd(1, false, 1, {5, 5}).cmd(0, false, 2, {}).cmd(1, false, 3, {0xFE, 1}).b, true});
    // A bump, at the tolerance that ties with its top: the top is kept.
    out.push_back({"tie.sp", rtinput(1296000, {128 + 6, 0, 3}).cmd(1, true, 6, {30, 2}).cmd(1, false, 6, {30, 0xFE}).b, true});
    // Long scans across the half-turn edge at many angles per turn.
    rtinput wide(33554430, {7, 200, 6});
    for (int i = 0; i < 120; i++) wide.cmd(i % 9 == 0 ? 6 : 2, false, 8, {uint8_t(i), uint8_t(i * 3), uint8_t(i * 5), 0});
    out.push_back({"wide.sp", wide.b, true});
  }
  return out;
}
