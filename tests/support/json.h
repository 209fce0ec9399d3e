// A small strict JSON reader for checking what the tools write: the
// grammar of RFC 8259 and nothing more (no comments, no trailing commas, no
// NaN), numbers kept as their text so that tests can read them exactly.
#pragma once

#include <string>
#include <vector>

struct jmember;

// An object's members are a struct of their own, not a pair: a pair of a
// type not yet complete is refused by some standard libraries' checks.
struct jvalue {
  enum kind { NUL, FALSE, TRUE, NUMBER, STRING, ARRAY, OBJECT } type = NUL;
  std::string text;             // a number as written, or a string's value
  std::vector<jvalue> items;    // an array's elements
  std::vector<jmember> members; // an object's members, in order
};

struct jmember {
  std::string name;
  jvalue value;
};

// Parses the whole text as one JSON value. False, with the reason and the
// byte offset in *error, when it is not JSON.
bool parsejson(const std::string& text, jvalue& out, std::string* error);

// The member of that name of an object, or nullptr.
const jvalue* member(const jvalue& v, const std::string& name);
