// Running the tool in tests: in process through its entry point with the
// messages captured, or as the real executable.
#pragma once

#include <string>
#include <vector>

struct runresult {
  int status;
  std::string out; // everything the run printed
};

// Calls the tool's entry point with these arguments (the program name is
// added in front) and captures its messages.
runresult runquarlen(const std::vector<std::string>& args);

// The same for any entry point of that form, under that program name.
runresult runinprocess(int (*entry)(int, char**), const char* program, const std::vector<std::string>& args);

// Runs the built executable through the shell-free exec path, in the given
// working folder (empty: the current one), capturing standard output.
runresult runexe(const std::vector<std::string>& args, const std::string& cwd = "");

// The same for any program, given by its path.
runresult runprogram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "");

// Runs a program with some variables of the environment set ("NAME=VALUE")
// or taken out ("-NAME"), through env.
runresult runwithenv(const std::string& exe, const std::vector<std::string>& env, const std::vector<std::string>& args);

// The last line of a run's output, with its line end.
std::string lastline(const std::string& out);

// True when line is one line: start (which ends in ": "), then a reason.
// Which reason the system gives for a failure differs from one kernel or
// file system to the next; that it gives one and names the file does not.
bool saysreason(const std::string& line, const std::string& start);

// Checks a program of the project run with --help, -h and --version in an
// empty folder: status 0, the help text or "PROGRAM VERSION", the folder
// left empty; and that the help text holds each of pieces.
void checkhelpandversion(const std::string& exe, const std::string& program, const char* help,
                         const std::vector<std::string>& pieces);

// Sets (or, with nullptr, unsets) a variable of this process's environment
// for the life of the object, for in-process runs.
struct scopedenv {
  std::string name, old;
  bool had;
  scopedenv(const char* name, const char* value);
  ~scopedenv();
};

// The executable through fork and exec, for what posix_spawn cannot set up
// in the child: a file size limit, and dropping root's privileges so that
// permission bits apply.
struct exeoptions {
  std::string cwd;                // "" for the current folder
  std::string exe = QUARLEN_EXE;  // the program to run
  long long filesizelimit = -1;   // RLIMIT_FSIZE in bytes, -1 to leave it
  long long memorylimit = -1;     // RLIMIT_AS in bytes, -1 to leave it
  bool unprivileged = false;      // run as the user nobody when root
};
struct exechild {
  int pid = -1;
  int out = -1; // the read end of the child's standard output
};
exechild startexe(const std::vector<std::string>& args, const exeoptions& options);
// Reads the child's output to its end and waits for it; the status is the
// exit status, or 128 + the signal that ended it.
runresult finishexe(exechild& child);
runresult runexe(const std::vector<std::string>& args, const exeoptions& options);

// True when an unprivileged child is bound by permission bits: the tests
// do not run as root, or root can become nobody.
bool permissionsapply();

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
struct tempdir {
  std::string path;
  tempdir();
  ~tempdir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The names in a folder (not below it), sorted.
std::vector<std::string> folderlist(const std::string& dir);

// Where the real data lies, or "" when it is not there.
std::string datadir();

// The settings the real data is run at, as command-line text: the four
// example settings, and 0 0 at arc-seconds, which keeps every point.
struct datasetting {
  const char *tol, *maxdist, *units;
};
extern const datasetting datasettings[5];

// The real data's CBD files: the borders in both versions and byte orders,
// the coastlines and the rivers.
extern const char* const datafiles[6];
