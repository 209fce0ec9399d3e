#include "lib/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int failwith(quarlen_error* err, int code, const char* fmt, ...) {
  if (err) {
    err->code = code;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err->message, sizeof err->message, fmt, ap);
    va_end(ap);
  }
  return code;
}

const char* errortext(int errnum, char* buf, size_t size) {
  // The GNU form returns the text, in buf or in static storage.
  return strerror_r(errnum, buf, size);
}

const char* quarlen_version(void) { return QUARLEN_VERSION; }
