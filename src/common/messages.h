// Messages to the user, and the end of a run.
#pragma once

#include <cstdio>
#include <string>

// Every message goes to this stream (standard output, unbuffered, in the
// tool; a memory stream in tests).
extern FILE* msgout;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Thrown by endrun and caught by the run driver, which turns it into the
// exit status. Files held by the stack frames in between close themselves.
struct runend {
  int status;
};

// Ends the run with an exit status, after the caller has printed its line.
[[noreturn]] void endrun(int status);

// Exit statuses.
constexpr int EXIT_WRITTEN = 0; // the output file was written
constexpr int EXIT_FAILED = 1;  // the run ended without writing it
constexpr int EXIT_USAGE = 2;   // usage text, or an argument was rejected
constexpr int EXIT_PARTIAL = 3; // written, but some inputs were skipped

// The messages of a stretch of the run, kept in memory instead of printed:
// from construction on, msgout writes to memory, and end() (or the
// destructor) sets it back to the stream it was. Captures nest, the inner
// one holding what is said while it lasts. When no memory can be had for
// it, the messages go on to the stream as before and text() stays empty.
struct msgcapture {
  msgcapture();
  ~msgcapture();
  msgcapture(const msgcapture&) = delete;
  msgcapture& operator=(const msgcapture&) = delete;

  std::string text(); // everything captured so far, also after end()
  void end();

private:
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = nullptr;
  FILE* saved = nullptr;
};
