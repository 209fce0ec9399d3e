/*
 * Parses JSON by recursive descent over one string. The value method picks a branch by the next
 * byte and calls itself for elements and members, while every method advances the same position. A
 * failure returns false through all levels, and parsejson finally requires that nothing but
 * whitespace follows the value. After a failure the output may hold the part read so far.
 */
#include "support/json.h"

#include <cstdint>

namespace {

struct jparser {
  const std::string& s;
  size_t at = 0;
  std::string why;
  int depth = 0;

  bool fail(const char* reason) {
    // The first reason wins, since callers may fail again on the way out: a bad digit in the
    // second half of a surrogate pair stays "bad hex digit", not "bad surrogate pair".
    if (why.empty()) why = std::string(reason) + " at byte " + std::to_string(at);
    return false;
  }
  // Takes c when it comes next.
  bool take(char c) {
    if (at >= s.size() || s[at] != c) return false;
    at++;
    return true;
  }

  // After an item of an array or object that ends with close: true when a
  // ',' says another item follows, false at the close, and false with ok
  // cleared when neither comes.
  bool another(char close, bool& ok, const char* expected) {
    if (take(',')) return true;
    if (!take(close)) ok = fail(expected);
    return false;
  }

  void space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) at++;
  }
  bool digit() const { return at < s.size() && s[at] >= '0' && s[at] <= '9'; }
  // Stops on the first byte that differs, so "nul!" is reported at byte 3. What follows the word
  // is left to the caller: "nullx" passes here and fails there.
  bool literal(const char* word) {
    for (const char* w = word; *w; w++, at++)
      if (at >= s.size() || s[at] != *w) return fail("bad literal");
    return true;
  }

  bool number(std::string& out) {
    const size_t start = at;
    if (at < s.size() && s[at] == '-') at++;
    if (!digit()) return fail("bad number");
    // A leading zero stands alone: for "01" the number is "0", and the 1 is left for the caller to
    // refuse.
    if (s[at] == '0') at++;
    else
      while (digit()) at++;
    if (at < s.size() && s[at] == '.') {
      at++;
      if (!digit()) return fail("no digits after the point");
      while (digit()) at++;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      at++;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
      if (!digit()) return fail("no digits in the exponent");
      while (digit()) at++;
    }
    out = s.substr(start, at - start);
    return true;
  }

  // The first byte tells the length and each later one carries six bits: 0x20AC becomes E2 82 AC.
  static void utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }

  bool hex4(uint32_t& c) {
    c = 0;
    for (int i = 0; i < 4; i++, at++) {
      if (at >= s.size()) return fail("short escape");
      const char h = s[at];
      c <<= 4;
      if (h >= '0' && h <= '9') c |= uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f') c |= uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') c |= uint32_t(h - 'A' + 10);
      else return fail("bad hex digit");
    }
    return true;
  }

  bool string(std::string& out) {
    at++; // the opening quote
    out.clear();
    while (true) {
      if (at >= s.size()) return fail("unterminated string");
      // Unsigned, because where char is signed, bytes from 0x80 up would be negative and be
      // refused below as control characters.
      const unsigned char c = static_cast<unsigned char>(s[at]);
      if (c == '"') {
        at++;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += char(c);
        at++;
        continue;
      }
      at++;
      if (at >= s.size()) return fail("unterminated escape");
      const char e = s[at++];
      switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp;
        if (!hex4(cp)) return false;
        // A high half must be followed at once by an escaped low half; a low half met first is
        // refused further down.
        if (cp >= 0xD800 && cp < 0xDC00) {
          uint32_t lo;
          if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u') return fail("lone surrogate");
          at += 2;
          if (!hex4(lo) || lo < 0xDC00 || lo >= 0xE000) return fail("bad surrogate pair");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          return fail("lone surrogate");
        }
        utf8(out, cp);
        break;
      }
      default: return fail("bad escape");
      }
    }
  }

  bool value(jvalue& v) {
    // Bounds the recursion, and with it the call stack: the 201st value open at once is refused.
    // Only success counts back down, as a failure ends the whole parse.
    if (++depth > 200) return fail("nested too deeply");
    space();
    if (at >= s.size()) return fail("value expected");
    bool ok = true;
    switch (s[at]) {
    case 'n': v.type = jvalue::NUL; ok = literal("null"); break;
    case 't': v.type = jvalue::TRUE; ok = literal("true"); break;
    case 'f': v.type = jvalue::FALSE; ok = literal("false"); break;
    case '"': v.type = jvalue::STRING; ok = string(v.text); break;
    case '[':
      v.type = jvalue::ARRAY;
      at++;
      space();
      if (take(']')) break;
      // An empty array has already left above, so after a ',' a value must come: in "[1,]" the ']'
      // reaches number and fails.
      do {
        // The element is parsed in place. Its reference stays valid because the nested call grows
        // only the element's own vectors, not this one.
        v.items.emplace_back();
        ok = value(v.items.back());
        space();
      } while (ok && another(']', ok, "',' or ']' expected"));
      break;
    case '{':
      v.type = jvalue::OBJECT;
      at++;
      space();
      if (take('}')) break;
      do {
        space();
        if (at >= s.size() || s[at] != '"') {
          ok = fail("member name expected");
          break;
        }
        v.members.emplace_back();
        ok = string(v.members.back().name);
        space();
        if (ok && (at >= s.size() || s[at++] != ':')) ok = fail("':' expected");
        if (ok) ok = value(v.members.back().value);
        space();
      } while (ok && another('}', ok, "',' or '}' expected"));
      break;
    // Any other byte lands here too, so a stray letter is reported as a bad number.
    default:
      v.type = jvalue::NUMBER;
      ok = number(v.text);
    }
    depth--;
    return ok;
  }
};

} // namespace

bool parsejson(const std::string& text, jvalue& out, std::string* error) {
  jparser p{text, 0, "", 0};
  out = jvalue{};
  bool ok = p.value(out);
  if (ok) {
    // Leading space is skipped by value, trailing space only here.
    p.space();
    if (p.at != text.size()) ok = p.fail("text after the value");
  }
  if (error) *error = ok ? "" : p.why;
  return ok;
}

// With duplicate names the first one wins. A value that is not an object has no members and gives
// nullptr. The pointer leads into v and lasts only as long as v is unchanged.
const jvalue* member(const jvalue& v, const std::string& name) {
  for (const auto& m : v.members)
    if (m.name == name) return &m.value;
  return nullptr;
}
