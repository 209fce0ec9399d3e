/*
 * Sends messages through the shared msgout, which a msgcapture points at a memory stream until
 * end() puts the earlier stream back; nested captures must therefore end in reverse order.
 */
#include "common/messages.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/outfile.h"

FILE* msgout = stdout;

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(msgout, fmt, ap);
  va_end(ap);
}

void endrun(int status) { throw runend{status}; }

void saycantwrite(const char* name) {
  if (outerror) say("ERROR: can't write %s: %s\n", name, strerror(outerror));
  else say("ERROR: can't write %s\n", name);
}

bool refuseoutput(const char* name) {
  const char* why = outrefusal(name);
  if (!why) return false;
  if (!*name) say("ERROR: OUTFILE is empty; it names the file to write\n");
  else say("ERROR: won't write %s: %s; OUTFILE names the file to write\n", name, why);
  return true;
}

msgcapture::msgcapture() {
  mem = open_memstream(&buf, &len);
  saved = msgout;
  if (mem) msgout = mem;
}

msgcapture::~msgcapture() {
  end();
  free(buf);
}

void msgcapture::end() {
  // Lets the destructor call this again after an explicit end().
  if (!mem) return;
  msgout = saved;
  fclose(mem);
  mem = nullptr;
}

std::string msgcapture::text() {
  // The flush brings buf and len up to date; after end(), fclose has already done so.
  if (mem) fflush(mem);
  return buf ? std::string(buf, len) : std::string();
}
