#include "readers/inputfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"

inputfile::~inputfile() {
  if (fd >= 0) close(fd);
}

void openinput(inputfile& f, const char* name) {
  f.fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  const bool opened = f.fd >= 0 && fstat(f.fd, &st) == 0;
  if (!opened || !S_ISREG(st.st_mode)) {
    if (opened && !S_ISDIR(st.st_mode)) say("Can't load %s: not a regular file\n", name);
    else say("Can't load %s: %s\n", name, strerror(opened ? EISDIR : errno));
    endrun(EXIT_FAILED);
  }
  f.size = st.st_size;
}
