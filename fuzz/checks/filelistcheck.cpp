// The list file splitter and the directory search, on arbitrary list files
// inside a fixed folder tree, against a plain model: items are the runs of
// bytes 0x21 to 0x7F; "\" reads as "/"; each item finds the regular files
// of its folder whose names are not hidden and match it (by a separate
// matcher), sorted by name with letter case ignored and then by bytes; a
// plain name that finds nothing, or a name past the 4096th, ends the run
// with a line saying why; a pattern that finds nothing says so and the
// list goes on.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "driver/filelist.h"
#include "fuzzcheck.h"
#include "fuzzenv.h"

namespace fs = std::filesystem;

namespace {

const std::string& tree() {
  static std::string root;
  if (!root.empty()) return root;
  root = fuzzfolder() + "/tree";
  const char* files[] = {"a.cbd",    "A2.CBD",   "b.dat",  "Beta.Dat",   "c",         "st*r.dat",
                         "q?.dat",   "back\\slash.dat",    "\xC3\xA9t\xC3\xA9.dat", ".hidden.cbd", "UPPER.CBD",
                         "lower.cbd", "Lower.cbd", "ab",   "abc",        "aB",        "@x.dat",
                         "dir.cbd/in.cbd", "sub/x.cbd", "sub/y.dat", "sub/.h", "sub/deep/z.cbd", "sub/deep/Z.CBD"};
  for (const char* f : files) {
    const fs::path p = fs::path(root) / f;
    fs::create_directories(p.parent_path());
    FILE* out = fopen(p.c_str(), "wb");
    if (!out) {
      perror("fuzz checks: tree");
      abort();
    }
    fputs(f, out);
    fclose(out);
  }
  fs::create_symlink("b.dat", fs::path(root) / "link.dat");
  fs::create_symlink("nowhere", fs::path(root) / "dead.cbd");
  fs::create_directory_symlink("sub", fs::path(root) / "subl");
  mkfifo((root + "/pipe.dat").c_str(), 0600);
  return root;
}

inline unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Whole-name match by dynamic programming over (pattern, name) positions.
bool matches(const std::string& p, const std::string& n) {
  std::vector<char> row(n.size() + 1, 0), nextrow(n.size() + 1);
  row[0] = 1;
  for (size_t i = 0; i < p.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    std::fill(nextrow.begin(), nextrow.end(), 0);
    for (size_t j = 0; j <= n.size(); j++) {
      if (!row[j]) continue;
      if (c == '*') {
        for (size_t k = j; k <= n.size(); k++) nextrow[k] = 1;
        break;
      }
      if (j < n.size() && (c == '?' || lower(c) == lower(static_cast<unsigned char>(n[j])))) nextrow[j + 1] = 1;
    }
    row.swap(nextrow);
  }
  return row[n.size()];
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(lower(static_cast<unsigned char>(c)));
  return s;
}

// The names of the regular files (or links to them) in a folder of the
// tree that are not hidden, sorted by name with letter case ignored, then
// by bytes. The tree never changes, so each folder is listed once.
const std::vector<std::string>& regularfiles(const std::string& folder) {
  static std::map<std::string, std::vector<std::string>> listed;
  static const std::vector<std::string> none;
  if (auto it = listed.find(folder); it != listed.end()) return it->second;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec);
  if (ec) return none;
  if (listed.size() > 10000) listed.clear(); // the same folder spelled in ever new ways
  std::vector<std::string>& names = listed[folder];
  for (const fs::directory_entry& e : it) {
    const std::string name = e.path().filename().string();
    struct stat st;
    if (name[0] != '.' && stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  auto bytesbefore = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const std::string la = lowered(a), lb = lowered(b);
    return la != lb ? bytesbefore(la, lb) : bytesbefore(a, b);
  });
  return names;
}

// Why the folder cannot be searched, "" when it can.
std::string folderreason(const std::string& folder) {
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return strerror(errno);
  closedir(d);
  return "";
}

// Why a plain name in a folder that opens finds no file to read.
std::string notfoundreason(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return strerror(errno);
  if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return "a hidden file is never read";
}

std::vector<std::string> search(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> found;
  for (const std::string& name : regularfiles(folder))
    if (matches(pattern, name)) found.push_back(name);
  return found;
}

} // namespace

checkresult checkfilelist(const uint8_t* data, size_t size) {
  checkresult cr;
  const std::string& root = tree();

  std::vector<std::string> items;
  for (size_t i = 0; i < size;) {
    while (i < size && !(data[i] >= 0x21 && data[i] <= 0x7F)) i++;
    const size_t start = i;
    while (i < size && data[i] >= 0x21 && data[i] <= 0x7F) i++;
    if (i > start) items.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
  }
  // Stay inside the tree, and keep each input quick.
  if (items.size() > 1000) return cr;
  for (const std::string& item : items) {
    std::string p = item;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p[0] == '/' || p.find("..") != std::string::npos) return cr;
  }

  char saved[4096];
  if (!getcwd(saved, sizeof saved) || chdir(root.c_str()) != 0) {
    perror("fuzz checks: folder");
    abort();
  }
  {
    FILE* f = fopen(".list", "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
      perror("fuzz checks: list file");
      abort();
    }
  }

  // The model.
  std::vector<std::string> want;
  std::string wantsaid;
  bool wantend = false;
  const std::string from = " (listed in .list)";
  for (const std::string& item : items) {
    // A name without wildcards that is there as given (a link too) is that
    // entry alone, stored as given, or the end of the run when it is no
    // file to read.
    struct stat given;
    if (item.find_first_of("*?") == std::string::npos && lstat(item.c_str(), &given) == 0) {
      const size_t slash = item.rfind('/');
      const bool hidden = item[slash == std::string::npos ? 0 : slash + 1] == '.';
      const std::string why = notfoundreason(item);
      if (why != "a hidden file is never read" || hidden) {
        wantsaid += "Can't load " + item + from + ": " + why + "\n";
        wantend = true;
        break;
      }
      if (want.size() == size_t(MAXFILES)) {
        wantsaid += "FATAL ERROR: TOO MANY FILES SELECTED! (MAX is 4096)\n";
        wantend = true;
        break;
      }
      want.push_back(item);
      continue;
    }
    std::string p = item;
    std::replace(p.begin(), p.end(), '\\', '/');
    const size_t cut = p.rfind('/');
    const std::string folder = cut == std::string::npos ? "" : p.substr(0, cut + 1);
    const std::string last = p.substr(folder.size());
    const std::vector<std::string> found = search(folder, last);
    // Only the last part is searched; "*" and "?" before it are plain
    // characters of a folder name.
    if (found.empty()) {
      const std::string unopened = folderreason(folder);
      if (p.find_first_of("*?", folder.size()) == std::string::npos) {
        wantsaid += "Can't load " + item + from + ": " + (unopened.empty() ? notfoundreason(p) : unopened) + "\n";
        wantend = true;
        break;
      }
      if (unopened.empty()) wantsaid += "No file matches " + item + from + "\n";
      else wantsaid += "Can't search " + (folder.empty() ? "./" : folder) + " for " + last + from + ": " + unopened + "\n";
      continue;
    }
    for (const std::string& n : found) {
      if (want.size() == size_t(MAXFILES)) {
        wantsaid += "FATAL ERROR: TOO MANY FILES SELECTED! (MAX is 4096)\n";
        wantend = true;
        break;
      }
      want.push_back(folder + n);
    }
    if (wantend) break;
  }
  if (items.empty()) wantsaid = "No file is listed in .list\n";

  // The tool.
  numfiles = 0;
  int status = -1;
  std::string said;
  {
    msgcapture c;
    try {
      makefilelist("@.list");
    } catch (const runend& e) {
      status = e.status;
    }
    said = c.text();
  }
  if (chdir(saved) != 0) {
    perror("fuzz checks: folder");
    abort();
  }

  cr.accepted = status < 0;
  if (said != wantsaid) {
    cr.problem = "printed \"" + said + "\" instead of \"" + wantsaid + "\"";
  } else if (status != (wantend ? EXIT_FAILED : -1)) {
    cr.problem = "the run ended with status " + std::to_string(status);
  } else if (numfiles < 0 || numfiles > MAXFILES || size_t(numfiles) != want.size()) {
    cr.problem = std::to_string(numfiles) + " names listed instead of " + std::to_string(want.size());
  } else {
    for (size_t i = 0; i < want.size(); i++)
      if (filenames[i] != want[i]) {
        cr.problem = "name " + std::to_string(i) + " is \"" + filenames[i] + "\" instead of \"" + want[i] + "\"";
        break;
      }
  }
  numfiles = 0;
  return cr;
}
