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

// The GNU form of strerror_r returns the text, in buf or in static
// storage; the POSIX form (WebAssembly's C library) fills buf and returns 0.
static const char* errorfrom(const char* text, char*) { return text; }
static const char* errorfrom(int status, char* buf) { return status == 0 ? buf : "unknown error"; }

const char* errortext(int errnum, char* buf, size_t size) { return errorfrom(strerror_r(errnum, buf, size), buf); }

const char* quarlen_version(void) { return QUARLEN_VERSION; }
