#include "support/runner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/messages.h"
#include "driver/run.h"

extern char** environ;

runresult runquarlen(const std::vector<std::string>& args) {
  std::vector<std::string> store{"quarlen"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  FILE* saved = msgout;
  msgout = mem;
  const int status = quarlenmain(int(store.size()), argv.data());
  msgout = saved;
  fclose(mem);
  runresult r{status, std::string(buf, len)};
  free(buf);
  return r;
}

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
  close(fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  close(fds[0]);
  EXPECT_EQ(rc, 0);
  int ws = 0;
  waitpid(pid, &ws, 0);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), out};
}

tempdir::tempdir() {
  std::string t = (std::filesystem::temp_directory_path() / "quarlen-test-XXXXXX").string();
  EXPECT_NE(mkdtemp(t.data()), nullptr);
  path = t;
}

tempdir::~tempdir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string datadir() {
  const std::string d = QUARLEN_DATA_DIR;
  return std::filesystem::exists(d + "/borders-h.cbd") ? d : "";
}
