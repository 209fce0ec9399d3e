#include "driver/dirsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cbdwriter.h"
#include "support/runner.h"

namespace {

struct matchcase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(WildMatch, StarsQuestionMarksAndCase) {
  const matchcase cases[] = {
      {"*", "a", true},
      {"*", "", true},
      {"", "a", false},
      {"?", "", false},
      {"?", "ab", false},
      {"??", "ab", true},
      {"a?c", "ABC", true},
      {"*.cbd", "map.cbd", true},
      {"*.cbd", "MAP.CBD", true},
      {"*.CBD", "map.cbd", true},
      {"*.cbd", "map.cbd.bak", false},
      {"*.cbd", "mapcbd", false},
      {"b??.CBD", "brd.cbd", true},
      {"b??.CBD", "brdx.cbd", false},
      {"*ab", "aab", true},        // the star has to give back a byte
      {"a*a*a", "aaa", true},
      {"a*a*a", "aa", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"**", "x", true},
      {"*x*", "aXb", true},
      {"[ab]", "a", false},        // no character classes: "[" is a byte
      {"[ab]", "[AB]", true},
      {"@*", "@list.txt", true},
      {"_", "\x7f", false},        // 0x5F and 0x7F differ by 0x20: no folding
      {"\xc3\xa9", "\xc3\x89", false}, // bytes 0x80 and up are not folded
      {"?", "\xc3", true},
      {"*\xe9*", "caf\xe9s", true},
  };
  for (const matchcase& c : cases)
    EXPECT_EQ(wildmatch(c.pattern, c.name), c.match) << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

TEST(WildMatch, LongStarRunsStayFast) {
  // A pattern of many stars against a name that almost fits: a matcher
  // that branches per star would not finish.
  const std::string pattern = std::string(40, '*') + "a" + std::string(40, '*') + "b";
  const std::string name(5000, 'a');
  EXPECT_FALSE(wildmatch(pattern.c_str(), name.c_str()));
  EXPECT_TRUE(wildmatch(pattern.c_str(), (name + "b").c_str()));
}

TEST(NameOrder, CaseIgnoredThenBytes) {
  // Plain byte order would put "A" and "B" before "_x"; with case ignored
  // "_" (0x5F) comes before every letter. 0xC3 must sort as a high byte,
  // not as a negative char.
  std::vector<std::string> names = {"b", "\xc3\xa9", "a1", "B", "_x", "a.cbd", "a", "A", "Z"};
  std::sort(names.begin(), names.end(), namebefore);
  const std::vector<std::string> want = {"_x", "A", "a", "a.cbd", "a1", "B", "b", "Z", "\xc3\xa9"};
  EXPECT_EQ(names, want);
  EXPECT_FALSE(namebefore("a", "a"));
  EXPECT_FALSE(namebefore("a", "A"));
  EXPECT_TRUE(namebefore("A", "a"));
}

void touch(const std::string& path) { writebytes(path, {1, 2, 3}); }

TEST(DirSearch, RegularFilesAndLinksToThemOnly) {
  tempdir t;
  touch(t.file("map.cbd"));
  touch(t.file(".hidden.cbd"));
  ASSERT_EQ(mkdir(t.file("folder.cbd").c_str(), 0755), 0);
  ASSERT_EQ(symlink("map.cbd", t.file("link.cbd").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.cbd", t.file("dangling.cbd").c_str()), 0);
  ASSERT_EQ(symlink("folder.cbd", t.file("dirlink.cbd").c_str()), 0);
  touch(t.file("notes.txt"));

  std::vector<std::string> found;
  ASSERT_TRUE(dirsearch(t.path + "/", "*", found));
  EXPECT_EQ(found, (std::vector<std::string>{"link.cbd", "map.cbd", "notes.txt"}));
  ASSERT_TRUE(dirsearch(t.path + "/", "*.CBD", found));
  EXPECT_EQ(found, (std::vector<std::string>{"link.cbd", "map.cbd"}));
  // Hidden names stay hidden even when asked for outright.
  ASSERT_TRUE(dirsearch(t.path + "/", ".hidden.cbd", found));
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(dirsearch(t.path + "/", ".*", found));
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(dirsearch(t.path + "/", "folder.cbd", found));
  EXPECT_TRUE(found.empty());
}

TEST(DirSearch, FolderUsedAsWritten) {
  tempdir t;
  ASSERT_EQ(mkdir(t.file("maps").c_str(), 0755), 0);
  touch(t.file("maps/one.cbd"));
  std::vector<std::string> found{"stale"};
  EXPECT_TRUE(dirsearch(t.path + "/maps/", "*", found));
  EXPECT_EQ(found, std::vector<std::string>{"one.cbd"});
  // Only the last component ignores case, and a missing folder is not an
  // empty one.
  EXPECT_FALSE(dirsearch(t.path + "/MAPS/", "*", found));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(dirsearch(t.path + "/m*/", "*", found));
  EXPECT_FALSE(dirsearch(t.path + "/maps/one.cbd/", "*", found));
}

TEST(DirSearch, EmptyFolderIsTheCurrentOne) {
  tempdir t;
  touch(t.file("here.cbd"));
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  std::vector<std::string> found;
  const bool ok = dirsearch("", "HERE.*", found);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(found, std::vector<std::string>{"here.cbd"});
}

} // namespace
