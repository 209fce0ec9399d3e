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

// Runs the built executable through the shell-free exec path, in the given
// working folder (empty: the current one), capturing standard output.
runresult runexe(const std::vector<std::string>& args, const std::string& cwd = "");

// The same for any program, given by its path.
runresult runprogram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "");

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
struct tempdir {
  std::string path;
  tempdir();
  ~tempdir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Where the real data lies, or "" when it is not there.
std::string datadir();
