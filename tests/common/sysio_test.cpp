// Whole transfers: every byte arrives although the other end moves them in
// pieces and a timer signal interrupts the calls, and a file that ends
// early gives fewer bytes instead of an error.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/sysio.h"
#include "support/cbdwriter.h"
#include "support/runner.h"

namespace {

volatile sig_atomic_t interruptions = 0;
void onalarm(int) { interruptions = interruptions + 1; }

// A timer signal every half millisecond whose handler does not restart
// the call it interrupts, for the life of the object. The calling thread
// takes the signals: other threads are started with it blocked.
struct interrupter {
  struct sigaction old {};
  interrupter() {
    struct sigaction sa {};
    sa.sa_handler = onalarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked read or write fails with EINTR
    sigaction(SIGALRM, &sa, &old);
    const itimerval every{{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~interrupter() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
  }
};

// A thread with SIGALRM blocked, so the interruptions land on the caller.
template <class F>
std::thread quietthread(F f) {
  sigset_t alarm, saved;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &saved);
  std::thread t(f);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return t;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + i / 251);
  return b;
}

TEST(SysIo, ReadsGatherPiecesAcrossInterruptions) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::vector<uint8_t> sent = pattern(5000);
  std::thread writer = quietthread([&] {
    // Pieces far apart in time: the reader blocks between them.
    for (size_t at = 0; at < sent.size(); at += 1000) {
      usleep(20000);
      ASSERT_EQ(write(fds[1], sent.data() + at, 1000), 1000);
    }
    close(fds[1]);
  });
  std::vector<uint8_t> got(sent.size() + 10);
  interruptions = 0;
  size_t n;
  {
    interrupter i;
    n = readfull(fds[0], got.data(), got.size());
  }
  writer.join();
  close(fds[0]);
  EXPECT_GT(interruptions, 0) << "the timer never interrupted the read";
  // All that was written, then the end of the pipe: fewer bytes than asked.
  ASSERT_EQ(n, sent.size());
  got.resize(n);
  EXPECT_EQ(got, sent);
}

TEST(SysIo, WritesFinishAcrossInterruptions) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Many times what a pipe holds, read slowly: the writer blocks often.
  const std::vector<uint8_t> sent = pattern(1 << 20);
  std::vector<uint8_t> got;
  std::thread reader = quietthread([&] {
    uint8_t chunk[4096];
    ssize_t r;
    while ((r = read(fds[0], chunk, sizeof chunk)) > 0) {
      got.insert(got.end(), chunk, chunk + r);
      if (got.size() % (64 * 4096) == 0) usleep(5000);
    }
  });
  interruptions = 0;
  size_t n;
  {
    interrupter i;
    n = writefull(fds[1], sent.data(), sent.size());
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_GT(interruptions, 0) << "the timer never interrupted the write";
  EXPECT_EQ(n, sent.size());
  EXPECT_EQ(got, sent);
}

TEST(SysIo, ReadsAtOffsetsStopAtTheEndAndOnErrors) {
  tempdir t;
  const std::vector<uint8_t> bytes = pattern(100);
  writebytes(t.file("f"), bytes);
  const int fd = open(t.file("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint8_t buf[64];
  EXPECT_EQ(preadfull(fd, buf, 30, 50), 30u);
  EXPECT_EQ(memcmp(buf, bytes.data() + 50, 30), 0);
  EXPECT_EQ(preadfull(fd, buf, 64, 80), 20u); // the file ends
  EXPECT_EQ(memcmp(buf, bytes.data() + 80, 20), 0);
  EXPECT_EQ(preadfull(fd, buf, 64, 100), 0u);
  // The offset is the caller's: reading at offsets leaves the file's own
  // position where it was.
  EXPECT_EQ(readfull(fd, buf, 10), 10u);
  EXPECT_EQ(memcmp(buf, bytes.data(), 10), 0);
  close(fd);
  const int wronly = open(t.file("f").c_str(), O_WRONLY);
  ASSERT_GE(wronly, 0);
  errno = 0;
  EXPECT_EQ(preadfull(wronly, buf, 10, 0), 0u);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(readfull(wronly, buf, 10), 0u);
  close(wronly);
  const int rdonly = open(t.file("f").c_str(), O_RDONLY);
  EXPECT_EQ(writefull(rdonly, buf, 10), 0u);
  close(rdonly);
}

} // namespace
