// A run ended by a signal while its output is being written leaves no
// temporary file, and an earlier output stays as it was.

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/outfile.h"
#include "support/harness.h"
#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

const bytes EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// An output path close to the system's limit of 4095 bytes: the temporary
// name beside it is longer than a path may be, so it is made and removed
// relative to its folder.
std::string longpath(const tempdir& t) {
  std::string dir = t.path;
  while (dir.size() + 1 + 200 < 4090) {
    dir += "/" + std::string(200, 'd');
    if (mkdir(dir.c_str(), 0700) != 0) ADD_FAILURE() << "mkdir " << dir.size();
  }
  return dir + "/" + std::string(4090 - dir.size() - 1, 'o');
}

TEST(Signals, EndingSignalsRemoveTheTemporaryFile) {
  for (const bool islong : {false, true})
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      tempdir t;
      const std::string out = islong ? longpath(t) : t.file("out.dat");
      if (islong) {
        ASSERT_EQ(out.size(), 4090u);
      }
      const std::string dir = out.substr(0, out.rfind('/'));
      writebytes(out, EARLIER);
      const pid_t pid = fork();
      if (pid == 0) {
        const rlimit nocore{0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        signal(sig, SIG_DFL);
        removeonsignal();
        outfile f;
        if (!outopen(f, out)) _exit(3);
        outwrite(f, "half a file", 11);
        struct stat st;
        if (fstatat(outpendingdir, outpending, &st, 0) != 0) _exit(4); // the file the handler will remove
        raise(sig);
        _exit(5);
      }
      int ws = 0;
      ASSERT_EQ(waitpid(pid, &ws, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(ws)) << "signal " << sig << ": exit status " << (WIFEXITED(ws) ? WEXITSTATUS(ws) : -1);
      if (WIFSIGNALED(ws)) {
        EXPECT_EQ(WTERMSIG(ws), sig);
      }
      EXPECT_EQ(folderlist(dir), std::vector<std::string>{out.substr(out.rfind('/') + 1)}) << "signal " << sig;
      EXPECT_EQ(readbytes(out), EARLIER) << "signal " << sig;
    }
}

TEST(Signals, AnIgnoredSignalStaysIgnored) {
  // Under nohup, SIGHUP is ignored; installing the handlers keeps it so.
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    removeonsignal();
    raise(SIGHUP);
    _exit(0);
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

TEST(Signals, TerminatedWhileWritingTheOutput) {
  // The executable is stopped as soon as its temporary file appears; if
  // the file is still there then, the run is in the middle of writing it,
  // and SIGTERM ends it there. A run that got to its rename before it was
  // stopped is tried again. Both programs: the converter, and the export
  // (whose picture is open while its input is read), and where GDAL is
  // built in, the export's GDAL form, whose write stops at the signal and
  // removes its temporary folder of files: it then leaves nothing either.
  const std::string map = std::string(QUARLEN_SOURCE_DIR) + "/sample/europe-borders.cbd";
  struct program {
    std::string exe, out;
    std::vector<std::string> args;
  };
  std::vector<program> programs = {{QUARLEN_EXE, "out.dat", {map, "out.dat", "0", "0.05", "1296000"}},
                                   {QUARLEN_EXPORT_EXE, "out.svg", {map, map, map, "out.svg"}}};
#ifdef QUARLEN_WITH_GDAL
  programs.push_back({QUARLEN_EXPORT_EXE, "out.gpkg", {map, "out.gpkg"}});
#endif
  for (const auto& p : programs) {
    tempdir t;
    int caught = 0;
    for (int attempt = 0; attempt < 20 && caught == 0; attempt++) {
      writebytes(t.file(p.out), EARLIER);
      const int in = inotify_init1(IN_CLOEXEC);
      if (in < 0) GTEST_SKIP() << "no inotify here to see the temporary file appear";
      ASSERT_GE(inotify_add_watch(in, t.path.c_str(), IN_CREATE), 0);
      exechild c = startexe(p.args, exeoptions{.cwd = t.path, .exe = p.exe});
      std::string tmp;
      alignas(inotify_event) char buf[4096];
      while (tmp.empty()) {
        const ssize_t n = read(in, buf, sizeof buf);
        ASSERT_GT(n, 0);
        for (char* q = buf; q < buf + n;) {
          const inotify_event* e = reinterpret_cast<const inotify_event*>(q);
          if (e->len && std::string(e->name).starts_with("." + p.out + ".")) tmp = t.file(e->name);
          q += sizeof(inotify_event) + e->len;
        }
      }
      kill(c.pid, SIGSTOP);
      // A run may end before the stop reaches it: then it got through, and
      // is left for finishexe to collect.
      siginfo_t info{};
      ASSERT_EQ(waitid(P_PID, id_t(c.pid), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
      const bool writing = info.si_code == CLD_STOPPED && fs::exists(tmp);
      if (writing) kill(c.pid, SIGTERM);
      kill(c.pid, SIGCONT);
      const runresult r = finishexe(c);
      close(in);
      EXPECT_FALSE(fs::exists(tmp)) << p.exe << " attempt " << attempt;
      EXPECT_EQ(folderlist(t.path), std::vector<std::string>{p.out}) << p.exe << " attempt " << attempt;
      if (writing) {
        caught++;
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
        EXPECT_EQ(readbytes(t.file(p.out)), EARLIER);
      } else {
        EXPECT_EQ(r.status, 0) << r.out;
      }
    }
    EXPECT_EQ(caught, 1) << p.exe << ": no attempt stopped the run while it was writing";
  }
}

} // namespace
