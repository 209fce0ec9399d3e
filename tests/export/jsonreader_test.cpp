// The strict JSON reader that the export tests rely on: it must turn down
// what is not JSON, or a broken GeoJSON file would pass.
#include <gtest/gtest.h>

#include "support/json.h"

namespace {

TEST(JsonReader, AcceptsJsonAndKeepsNumbersAsWritten) {
  jvalue v;
  std::string why;
  ASSERT_TRUE(parsejson(" {\"a\":[1,-0.50,2e-3,0],\"b\":{\"c\":\"x\\u00e9\\n\"},\"d\":[true,false,null],\"e\":[]}\n", v, &why))
      << why;
  ASSERT_EQ(v.type, jvalue::OBJECT);
  const jvalue* a = member(v, "a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[1].type, jvalue::NUMBER);
  EXPECT_EQ(a->items[1].text, "-0.50");
  EXPECT_EQ(a->items[2].text, "2e-3");
  EXPECT_EQ(member(*member(v, "b"), "c")->text, "x\xC3\xA9\n");
  EXPECT_EQ(member(v, "d")->items[2].type, jvalue::NUL);
  EXPECT_TRUE(member(v, "e")->items.empty());
  EXPECT_EQ(member(v, "zz"), nullptr);
}

TEST(JsonReader, TurnsDownWhatIsNotJson) {
  const char* const bad[] = {
      "",           "[1,]",        "{\"a\":1,}", "[1 2]",    "{\"a\" 1}", "{a:1}",     "[01]",   "[1.]",
      "[.5]",       "[+1]",        "[1e]",       "[NaN]",    "[Infinity]", "[-]",      "[\"\t\"]", "[\"\\x\"]",
      "[\"abc]",    "[1]]",        "[1] x",      "{\"a\":1", "[tru]",     "['a']",     "[\"\\ud800\"]",
  };
  for (const char* text : bad) {
    jvalue v;
    std::string why;
    EXPECT_FALSE(parsejson(text, v, &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

} // namespace
