// The library's results: a status code and, for the caller, a one-line
// message in the caller's quarlen_error, written only as far as the size
// that the caller gave it reaches. Nothing is ever printed.
#pragma once

#include <cstddef>

#include "quarlen/quarlen.h"

// Sets the code and the system's error number in *err as far as its size
// covers them, and returns the room there is for the message: as much of
// it as fits (ending in a NUL) within the size. A caller built against an
// older, shorter struct gets only what it has room for.
inline size_t setcode(quarlen_error* err, quarlen_status code, int errnum) {
  const size_t size = err->size;
  if (size >= offsetof(quarlen_error, code) + sizeof err->code) err->code = code;
  if (size >= offsetof(quarlen_error, sys_errno) + sizeof err->sys_errno) err->sys_errno = errnum;
  if (size <= offsetof(quarlen_error, message)) return 0;
  const size_t room = size - offsetof(quarlen_error, message);
  return room < sizeof err->message ? room : sizeof err->message;
}

// Fills *err (when not NULL) with code and the message (and no system
// error number), and returns code.
quarlen_status failwith(quarlen_error* err, quarlen_status code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The same for a failure of the system's, with its error number.
quarlen_status failsystem(quarlen_error* err, int errnum, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Fills *err (when not NULL) with QUARLEN_OK and an empty message, and
// returns QUARLEN_OK.
inline quarlen_status succeed(quarlen_error* err) {
  if (err && setcode(err, QUARLEN_OK, 0) > 0) err->message[0] = 0;
  return QUARLEN_OK;
}

// The system's text for an error number, thread-safe.
const char* errortext(int errnum, char* buf, size_t size);
