#include "common/messages.h"

#include <cstdarg>

FILE* msgout = stdout;

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(msgout, fmt, ap);
  va_end(ap);
}

void endrun(int status) { throw runend{status}; }
