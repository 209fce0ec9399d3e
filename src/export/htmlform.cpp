// The web page: the page's frame (js/page/page.html), a JSON list of the
// maps, each an input's strings as the bytes of a KAVEL file in base64 with
// its name and colour, then the viewer (js/page/viewer.js) and the
// package's decoder (js/index.js, js/wasm.js), all of which the build puts
// into htmlpage.cpp (cmake/htmlpage.cmake). The page decodes the maps with
// the very decoder of the package, which is the C library's own.
#include "export/htmlform.h"

#include <cmath>
#include <cstdio>

#include "common/stores.h"
#include "export/joinstrings.h"
#include "export/svg.h"
#include "quarlen/quarlen.h"

// The page's text around the maps: head before them, tail after them.
extern const char* const HTMLPAGEHEAD;
extern const char* const HTMLPAGETAIL;

// Text as a JSON string inside the page's template element, which the
// browser reads as text as it is: no "<" or "&" (no tag, no character
// reference), no control character. (A template's text is read in about
// two thirds of the time that the same text takes in a script element.)
static void putjson(textout& t, const std::string& s) {
  put(t, "\"", 1);
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      const char e[2] = {'\\', c};
      put(t, e, 2);
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      char e[8];
      snprintf(e, sizeof e, "\\u%04x", unsigned(u));
      put(t, e);
    } else {
      put(t, &c, 1);
    }
  }
  put(t, "\"", 1);
}

static void putbase64(textout& t, const uint8_t* b, size_t n) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char out[4];
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < n ? uint32_t(b[i + 1]) << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
    out[0] = digits[v >> 18];
    out[1] = digits[(v >> 12) & 63];
    out[2] = i + 1 < n ? digits[(v >> 6) & 63] : '=';
    out[3] = i + 2 < n ? digits[v & 63] : '=';
    put(t, out, 4);
  }
}

bool htmlbegin(htmlpage& p, const char* name, const std::vector<std::string>& names) {
  p.names = names;
  p.added = 0;
  if (!textopen(p.t, name)) return false;
  put(p.t, HTMLPAGEHEAD);
  put(p.t, "[");
  return true;
}

// The strings of ll as the bytes of a KAVEL file at units.
static bool kavelbytes(int32_t units, std::vector<uint8_t>& bytes, std::string& why) {
  quarlen_error e = QUARLEN_ERROR_INIT;
  quarlen_writer* w = nullptr;
  quarlen_status s = quarlen_writer_new(units, &w, &e);
  std::vector<int32_t> lon, lat;
  for (int32_t k = 0; s == QUARLEN_OK && k < numstrings(); k++) {
    const int32_t first = strfirst[size_t(k)], n = strfirst[size_t(k) + 1] - first;
    lon.resize(size_t(n));
    lat.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) {
      lon[size_t(i)] = ll[first + i].lon;
      lat[size_t(i)] = ll[first + i].lat;
    }
    s = quarlen_writer_add(w, lon.data(), lat.data(), size_t(n), &e);
  }
  void* data = nullptr;
  size_t size = 0;
  if (s == QUARLEN_OK) s = quarlen_writer_bytes(w, &data, &size, &e);
  if (s == QUARLEN_OK) bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  quarlen_free(data);
  quarlen_writer_free(w);
  if (s != QUARLEN_OK) why = e.message;
  return s == QUARLEN_OK;
}

bool htmlstrings(htmlpage& p, const angleunit& u, std::string& why) {
  if (!(u.units >= 1 && u.units <= 33554431 && u.units == std::floor(u.units))) {
    why = "a page holds maps of 1 to 33554431 whole units per turn";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!kavelbytes(int32_t(u.units), bytes, why)) return false;
  const size_t k = p.added++;
  textout& t = p.t;
  put(t, k > 0 ? ",\n{\"name\":" : "\n{\"name\":");
  putjson(t, p.names[k]);
  put(t, ",\"colour\":");
  putjson(t, inputcolours[k % NCOLOURS]);
  put(t, ",\"kavel\":\"");
  putbase64(t, bytes.data(), bytes.size());
  put(t, "\"}");
  return true;
}

bool htmlend(htmlpage& p) {
  put(p.t, "\n]");
  put(p.t, HTMLPAGETAIL);
  return textclose(p.t);
}
