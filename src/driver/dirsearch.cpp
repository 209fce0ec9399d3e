#include "driver/dirsearch.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

static inline unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool wildmatch(const char* pattern, const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
  // On a mismatch, let the last "*" swallow one more byte and try again
  // from there: earlier stars never need to take back what they matched,
  // so this stays linear in practice instead of branching per star.
  const unsigned char* star = nullptr;
  const unsigned char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = ++p;
      resume = n;
    } else if (*p && (*p == '?' || lower(*p) == lower(*n))) {
      p++;
      n++;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

bool namebefore(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    const unsigned char x = lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Same name but for case: the byte order decides, so the order never
  // depends on the order the folder hands out its entries.
  return a < b;
}

bool dirsearch(const std::string& folder, const char* pattern, std::vector<std::string>& found) {
  found.clear();
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    // "." and ".." start with a dot too, so they go with the hidden names.
    if (e->d_name[0] == '.' || !wildmatch(pattern, e->d_name)) continue;
    // stat, not lstat: a link to a regular file counts as one, a dangling
    // link or a link to a folder does not. Folders and devices would only
    // make a reader fail later.
    struct stat st;
    const std::string path = folder + e->d_name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(e->d_name);
  }
  closedir(d);
  std::sort(found.begin(), found.end(), namebefore);
  return true;
}
