// An input file owns its descriptor: moved, it is closed once, by its
// last owner; it cannot be copied, nor can a file window.

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <type_traits>
#include <unistd.h>

#include "readers/filewindow.h"
#include "readers/inputfile.h"
#include "support/cbdwriter.h"
#include "support/runner.h"

namespace {

static_assert(!std::is_copy_constructible_v<inputfile> && !std::is_copy_assignable_v<inputfile>);
static_assert(std::is_nothrow_move_constructible_v<inputfile> && std::is_nothrow_move_assignable_v<inputfile>);
static_assert(!std::is_copy_constructible_v<filewindow> && !std::is_copy_assignable_v<filewindow>);

bool isopen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(InputFile, MovedFileIsClosedOnceByItsLastOwner) {
  tempdir t;
  writebytes(t.file("a"), {1, 2, 3});
  writebytes(t.file("b"), {4, 5});
  int fd;
  {
    inputfile last;
    {
      inputfile first;
      openinput(first, t.file("a").c_str());
      fd = first.fd;
      EXPECT_EQ(first.size, 3);
      inputfile second(std::move(first));
      EXPECT_EQ(first.fd, -1);
      EXPECT_EQ(second.fd, fd);
      last = std::move(second);
    }
    EXPECT_TRUE(isopen(fd)) << "closed by an owner it had left";
    EXPECT_EQ(last.size, 3);
    // Opening another file into it closes the one it held (whose number
    // the new one may then take).
    openinput(last, t.file("b").c_str());
    EXPECT_EQ(last.size, 2);
    EXPECT_TRUE(last.fd == fd || !isopen(fd));
    fd = last.fd;
  }
  EXPECT_FALSE(isopen(fd));
}

} // namespace
