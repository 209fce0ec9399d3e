#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "import/progress.h"
#include "support/cbdwriter.h"
#include "support/runner.h"

namespace {

// What the steps draw on standard error.
template <class F>
std::string drawn(F&& steps) {
  tempdir t;
  fflush(stderr);
  const int saved = dup(2);
  const int fd = open(t.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  steps();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return readtext(t.file("err"));
}

TEST(Progress, DrawnLikeGdalsToolsOnlyForLongWork) {
  const auto longago = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  // Long work: the bar so far at once (a dot a 2.5% step, the tens as
  // numbers), then the rest, then done.
  EXPECT_EQ(drawn([&] {
              progressbar p;
              p.start = longago;
              progressto(p, 0.5);
              fputc('|', stderr);
              progressto(p, 0.52);
              progressto(p, 0.55);
              fputc('|', stderr);
              progressend(p);
            }),
            "0...10...20...30...40...50|..|.60...70...80...90...100 - done.\n");
  // Quick work, or -q: nothing.
  EXPECT_EQ(drawn([] {
              progressbar p;
              progressto(p, 0.5);
              progressend(p);
            }),
            "");
  EXPECT_EQ(drawn([&] {
              progressbar p;
              p.start = longago;
              p.enabled = false;
              progressto(p, 0.5);
              progressend(p);
            }),
            "");
}

} // namespace
