// The library's results: a status code and, for the caller, a one-line
// message. Nothing is ever printed.
#pragma once

#include "quarlen/kavel.h"

// Fills *err (when not NULL) with code and the message, and returns code.
int failwith(quarlen_error* err, int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Fills *err (when not NULL) with QUARLEN_OK and an empty message, and
// returns QUARLEN_OK.
inline int succeed(quarlen_error* err) {
  if (err) {
    err->code = QUARLEN_OK;
    err->message[0] = 0;
  }
  return QUARLEN_OK;
}

// The system's text for an error number, thread-safe.
const char* errortext(int errnum, char* buf, size_t size);
