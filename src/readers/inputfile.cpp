#include "readers/inputfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/stores.h"

inputfile::~inputfile() {
  if (fd >= 0) close(fd);
}

void openinput(inputfile& f, const char* name) {
  f.fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  const bool opened = f.fd >= 0 && fstat(f.fd, &st) == 0;
  if (!opened || !S_ISREG(st.st_mode)) {
    const char* why = opened && !S_ISDIR(st.st_mode) ? "not a regular file" : strerror(opened ? EISDIR : errno);
    if (curlist) say("Can't load %s (listed in %s): %s\n", name, curlist, why);
    else say("Can't load %s: %s\n", name, why);
    endrun(EXIT_FAILED);
  }
  f.size = st.st_size;
}
