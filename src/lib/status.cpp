// Status codes, their texts, the caller's error details and the version.
#include "lib/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static quarlen_status report(quarlen_error* err, quarlen_status code, int errnum, const char* fmt, va_list ap) {
  if (!err) return code;
  // setcode reads err->size, so the caller must have set it beforehand; a room of 0 means the
  // struct ends before its message.
  const size_t room = setcode(err, code, errnum);
  if (room > 0) vsnprintf(err->message, room, fmt, ap);
  return code;
}

quarlen_status failwith(quarlen_error* err, quarlen_status code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report(err, code, 0, fmt, ap);
  va_end(ap);
  return code;
}

// The number is passed in, not read from errno, which calls made since the failure may have
// changed.
quarlen_status failsystem(quarlen_error* err, int errnum, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report(err, QUARLEN_ERR_IO, errnum, fmt, ap);
  va_end(ap);
  return QUARLEN_ERR_IO;
}

// The GNU form of strerror_r returns the text, in buf or in static
// storage; the POSIX form (WebAssembly's C library) fills buf and returns 0.
[[maybe_unused]] static const char* errorfrom(const char* text, char*) { return text; }
[[maybe_unused]] static const char* errorfrom(int status, char* buf) { return status == 0 ? buf : "unknown error"; }

// The return type of strerror_r picks the overload at compile time. The text may lie in buf, so
// buf must outlive its use.
const char* errortext(int errnum, char* buf, size_t size) { return errorfrom(strerror_r(errnum, buf, size), buf); }

// The texts are literals, not to be freed; a value that matches no case still gets one, never
// NULL.
const char* quarlen_status_text(quarlen_status status) {
  switch (status) {
  case QUARLEN_OK: return "success";
  case QUARLEN_END: return "no string is left";
  case QUARLEN_ERR_ARGUMENT: return "an argument the library does not take";
  case QUARLEN_ERR_IO: return "a file cannot be opened, read or written";
  case QUARLEN_ERR_FORMAT: return "not a valid KAVEL file";
  case QUARLEN_ERR_MEMORY: return "not enough memory";
  case QUARLEN_ERR_RANGE: return "a point or a count the format cannot hold";
  case QUARLEN_ERR_SPACE: return "the arrays are too small";
  }
  return "unknown status";
}

// Two macros, because # does not expand its argument: QUARLEN_TEXT alone would give the name
// QUARLEN_VERSION_MAJOR instead of its number. Adjacent literals then join, so 1, 2 and 3 give
// "1.2.3".
#define QUARLEN_TEXT(x) #x
#define QUARLEN_STRING(x) QUARLEN_TEXT(x)

const char* quarlen_version(void) {
  return QUARLEN_STRING(QUARLEN_VERSION_MAJOR) "." QUARLEN_STRING(QUARLEN_VERSION_MINOR) "." QUARLEN_STRING(
      QUARLEN_VERSION_PATCH);
}

int quarlen_version_number(void) { return QUARLEN_VERSION_NUMBER; }
