// The library's interface as such: its version against the project's, the
// texts of its statuses, and the error details written only as far as the
// size that the caller gives them.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "quarlen/quarlen.h"

namespace {

TEST(LibApi, VersionsAgreeWithTheProjectsAndWithEachOther) {
  EXPECT_STREQ(quarlen_version(), QUARLEN_PROJECT_VERSION);
  EXPECT_EQ(quarlen_version_number(), QUARLEN_VERSION_NUMBER);
  EXPECT_EQ(QUARLEN_VERSION_NUMBER, QUARLEN_VERSION_MAJOR * 10000 + QUARLEN_VERSION_MINOR * 100 + QUARLEN_VERSION_PATCH);
  const std::string parts = std::to_string(QUARLEN_VERSION_MAJOR) + "." + std::to_string(QUARLEN_VERSION_MINOR) + "." +
                            std::to_string(QUARLEN_VERSION_PATCH);
  EXPECT_EQ(parts, QUARLEN_PROJECT_VERSION);
  // Each part takes two decimal digits in the number.
  EXPECT_LT(QUARLEN_VERSION_MINOR, 100);
  EXPECT_LT(QUARLEN_VERSION_PATCH, 100);
}

TEST(LibApi, EveryStatusHasItsOwnText) {
  std::set<std::string> texts;
  for (const quarlen_status s : {QUARLEN_OK, QUARLEN_END, QUARLEN_ERR_ARGUMENT, QUARLEN_ERR_IO, QUARLEN_ERR_FORMAT,
                                 QUARLEN_ERR_MEMORY, QUARLEN_ERR_RANGE, QUARLEN_ERR_SPACE}) {
    const char* t = quarlen_status_text(s);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(std::string(t), "") << s;
    EXPECT_NE(std::string(t), "unknown status") << s;
    texts.insert(t);
    EXPECT_EQ(t, quarlen_status_text(s)) << "the same static text each time";
  }
  EXPECT_EQ(texts.size(), 8u);
  EXPECT_STREQ(quarlen_status_text(quarlen_status(-99)), "unknown status");
  EXPECT_STREQ(quarlen_status_text(quarlen_status(2)), "unknown status");
}

// A failing call with error details of a given size in a buffer of marks:
// what was written, and whether anything past the size was touched.
struct written {
  bool code = false;
  int errnum = -1; // -1: not written
  std::string message;
  bool pastsize = false;
};
written failwithsize(size_t size) {
  constexpr unsigned char MARK = 0xA5;
  alignas(quarlen_error) unsigned char buf[sizeof(quarlen_error) + 64];
  memset(buf, MARK, sizeof buf);
  quarlen_error* err = reinterpret_cast<quarlen_error*>(buf);
  err->size = size;
  quarlen_reader* r = nullptr;
  EXPECT_EQ(quarlen_reader_open_file("/nonexistent/folder/x.dat", &r, err), QUARLEN_ERR_IO);
  written w;
  // Read as plain ints: a member left unwritten holds the marks, which are
  // no status.
  int code;
  static_assert(sizeof code == sizeof err->code);
  memcpy(&code, buf + offsetof(quarlen_error, code), sizeof code);
  w.code = code == QUARLEN_ERR_IO;
  const char* m = reinterpret_cast<const char*>(buf + offsetof(quarlen_error, message));
  if (size > offsetof(quarlen_error, message)) {
    const size_t room = std::min(size - offsetof(quarlen_error, message), sizeof err->message);
    w.message.assign(m, strnlen(m, room));
    EXPECT_LT(w.message.size(), room) << "the message ends in a NUL within its room";
  } else {
    EXPECT_EQ(static_cast<unsigned char>(m[0]), MARK) << "a message written without room";
  }
  const size_t e = offsetof(quarlen_error, sys_errno);
  int marks;
  memset(&marks, MARK, sizeof marks);
  if (memcmp(buf + e, &marks, sizeof marks) != 0) w.errnum = err->sys_errno;
  for (size_t i = std::max(size, sizeof err->size); i < sizeof buf; i++) w.pastsize |= buf[i] != MARK;
  return w;
}

TEST(LibApi, ErrorDetailsAreWrittenOnlyWithinTheirSize) {
  const std::string full = "cannot open /nonexistent/folder/x.dat: ";
  const size_t msg = offsetof(quarlen_error, message);
  struct {
    size_t size;
    bool code;
    size_t messagelength; // SIZE_MAX: the whole message
  } const cases[] = {
      {0, false, 0},
      {sizeof(size_t), false, 0},
      {offsetof(quarlen_error, code) + sizeof(quarlen_status), true, 0},
      {msg + 1, true, 0},
      {msg + 10, true, 9},
      {sizeof(quarlen_error), true, SIZE_MAX},
  };
  for (const auto& c : cases) {
    const written w = failwithsize(c.size);
    EXPECT_EQ(w.code, c.code) << c.size;
    // The system's reason behind the failure, with a struct of this size.
    EXPECT_EQ(w.errnum, c.size == sizeof(quarlen_error) ? ENOENT : -1) << c.size;
    EXPECT_FALSE(w.pastsize) << "size " << c.size << ": written past it";
    if (c.messagelength == SIZE_MAX) {
      EXPECT_EQ(w.message.substr(0, full.size()), full) << c.size;
    } else {
      EXPECT_EQ(w.message, full.substr(0, c.messagelength)) << c.size;
    }
  }
  // A struct larger than this one (from a later header) gets this one's
  // members and nothing after them.
  const written larger = failwithsize(sizeof(quarlen_error) + 64);
  EXPECT_TRUE(larger.code);
  EXPECT_EQ(larger.errnum, ENOENT);
  EXPECT_EQ(larger.message.substr(0, full.size()), full);

  // Success clears the code and the message.
  quarlen_error e = QUARLEN_ERROR_INIT;
  e.code = QUARLEN_ERR_IO;
  e.sys_errno = ENOENT;
  strcpy(e.message, "stale");
  quarlen_writer* w = nullptr;
  ASSERT_EQ(quarlen_writer_new(360, &w, &e), QUARLEN_OK);
  EXPECT_EQ(e.code, QUARLEN_OK);
  EXPECT_STREQ(e.message, "");
  EXPECT_EQ(e.sys_errno, 0);
  quarlen_writer_free(w);
}

} // namespace
