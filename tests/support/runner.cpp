/*
 * Runs programs for tests and hands back a status with the captured output, along with helpers for
 * the environment, temporary folders and result text. There are three routes: a direct call of an
 * entry point, posix_spawn in runprogram, and fork plus execv in startexe for limits and dropped
 * privileges. Both child routes send standard output into a pipe and end in finishexe, which
 * drains it and reaps the child. Standard error is not redirected.
 */
#include "support/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/programinfo.h"
#include "driver/run.h"

extern char** environ;

runresult runinprocess(int (*entry)(int, char**), const char* program, const std::vector<std::string>& args) {
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into store's strings, so store must be complete before this loop: a later
  // insertion could move them.
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  msgcapture messages;
  const int status = entry(int(store.size()), argv.data());
  messages.end();
  return {status, messages.text()};
}

runresult runquarlen(const std::vector<std::string>& args) { return runinprocess(quarlenmain, "quarlen", args); }

runresult runexe(const std::vector<std::string>& args, const std::string& cwd) {
  return runprogram(QUARLEN_EXE, args, cwd);
}

runresult runprogram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> store;
  // posix_spawn has no portable change of folder; go through env -C.
  if (!cwd.empty()) store = {"/usr/bin/env", "-C", cwd, exe};
  else store = {exe};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to give up its write end, or the read loop in finishexe would never see end of
  // file.
  close(fds[1]);
  EXPECT_EQ(rc, 0) << exe;
  // 127 is also what startexe's child exits with when execv fails. With a cwd, the program spawned
  // is env, so a missing exe shows up as env's own exit status instead.
  if (rc != 0) {
    close(fds[0]);
    return {127, ""};
  }
  exechild child{pid, fds[0]};
  return finishexe(child);
}

runresult runwithenv(const std::string& exe, const std::vector<std::string>& env, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  for (const std::string& e : env) {
    // {"-A", "B=1"} becomes env -u A B=1 exe. Removals must be listed before settings, because env
    // stops reading options at its first other argument.
    if (e.starts_with("-")) all.insert(all.end(), {"-u", e.substr(1)});
    else all.push_back(e);
  }
  all.push_back(exe);
  all.insert(all.end(), args.begin(), args.end());
  return runprogram("/usr/bin/env", all);
}

std::string lastline(const std::string& out) {
  // The closing line end is left out of the search but kept in the result: for "a\nb\n" end is 3,
  // the search from 2 finds the break at 1, and "b\n" is returned. Empty output gives "".
  const size_t end = out.size() && out.back() == '\n' ? out.size() - 1 : out.size();
  const size_t start = out.rfind('\n', end ? end - 1 : 0);
  return out.substr(start == std::string::npos || start >= end ? 0 : start + 1);
}

bool saysreason(const std::string& line, const std::string& start) {
  // The length test demands at least one character between start and the line end, and keeps the
  // index line[start.size()] in range.
  return line.size() > start.size() + 1 && line.starts_with(start) && line.ends_with("\n") &&
         line.find('\n') == line.size() - 1 && line[start.size()] != ' ';
}

void checkhelpandversion(const std::string& exe, const std::string& program, const char* help,
                         const std::vector<std::string>& pieces) {
  tempdir t;
  for (const char* ask : {"--help", "-h"}) {
    const runresult r = runprogram(exe, {ask}, t.path);
    EXPECT_EQ(r.status, 0) << program << " " << ask;
    EXPECT_EQ(r.out, help) << program << " " << ask;
  }
  for (const std::string& piece : pieces) EXPECT_NE(std::string(help).find(piece), std::string::npos) << piece;
  const runresult v = runprogram(exe, {"--version"}, t.path);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, program + " " + VERSION + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(t.path)) << program;
}

scopedenv::scopedenv(const char* n, const char* value) : name(n) {
  const char* v = getenv(n);
  // Tells an unset variable from one set to empty. The old value is copied before setenv, which
  // may invalidate getenv's pointer.
  had = v != nullptr;
  if (had) old = v;
  if (value) setenv(n, value, 1);
  else unsetenv(n);
}

scopedenv::~scopedenv() {
  if (had) setenv(name.c_str(), old.c_str(), 1);
  else unsetenv(name.c_str());
}

static constexpr uid_t NOBODY = 65534;

exechild startexe(const std::vector<std::string>& args, const exeoptions& options) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> store{options.exe};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  const bool drop = options.unprivileged && geteuid() == 0;
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // Setup failures exit with 125, apart from 127 for a failed execv. The folder is changed
    // first, so a relative exe path is resolved from there.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    if (options.filesizelimit >= 0) {
      const rlimit r{rlim_t(options.filesizelimit), rlim_t(options.filesizelimit)};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(125);
    }
    if (options.memorylimit >= 0) {
      const rlimit r{rlim_t(options.memorylimit), rlim_t(options.memorylimit)};
      if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
    }
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  EXPECT_GT(pid, 0);
  return {pid, fds[0]};
}

// Reading comes before waiting because a child blocked on a full pipe would never exit. A child
// killed by signal 9 gives 137.
runresult finishexe(exechild& child) {
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = read(child.out, chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  close(child.out);
  child.out = -1;
  int ws = 0;
  waitpid(child.pid, &ws, 0);
  child.pid = -1;
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), out};
}

runresult runexe(const std::vector<std::string>& args, const exeoptions& options) {
  exechild c = startexe(args, options);
  return finishexe(c);
}

bool permissionsapply() {
  if (geteuid() != 0) return true;
  const pid_t pid = fork();
  // Tried in a forked child, since the change cannot be undone and the test process must stay
  // root.
  if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0 ? 0 : 1);
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

tempdir::tempdir() {
  std::string t = (std::filesystem::temp_directory_path() / "quarlen-test-XXXXXX").string();
  // mkdtemp replaces the X's inside t itself, so path is taken only afterwards.
  EXPECT_NE(mkdtemp(t.data()), nullptr);
  path = t;
}

tempdir::~tempdir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

const datasetting datasettings[5] = {
    {"16", "200", "16384"}, {"5", "100", "65536"}, {".2", "10", "524288"}, {"2", "100", "131072"}, {"0", "0", "1296000"},
};
const char* const datafiles[6] = {"borders-h.cbd",        "borders-h-be.cbd", "borders-h-new.cbd",
                                  "borders-h-new-be.cbd", "coast-h.cbd",      "rivers-h.cbd"};

std::string datadir() {
  const std::string d = QUARLEN_DATA_DIR;
  // This one file stands for the whole set; the others are not looked for.
  return std::filesystem::exists(d + "/borders-h.cbd") ? d : "";
}

std::vector<std::string> folderlist(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}
