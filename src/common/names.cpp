/*
 * Compares and describes file names given as C strings, asking the file system only when two names
 * differ as text.
 */
#include "common/names.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

bool endsin(const char* name, const char* ending) {
  const size_t n = strlen(name), e = strlen(ending);
  // The length test comes first, so name + n - e never points before the name.
  return n >= e && strcasecmp(name + n - e, ending) == 0;
}

bool samefile(const char* a, const char* b) {
  if (strcmp(a, b) == 0) return true;
  struct stat x, y;
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string listedin(const char* list) {
  return list ? std::string(" (listed in ") + list + ")" : std::string();
}

const char* whynotinput(unsigned mode) {
  if (S_ISREG(mode)) return nullptr;
  return S_ISDIR(mode) ? strerror(EISDIR) : "not a regular file";
}
