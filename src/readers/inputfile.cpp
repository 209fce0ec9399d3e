#include "readers/inputfile.h"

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
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    say("Can't load %s\n", name);
    endrun(EXIT_FAILED);
  }
  f.size = st.st_size;
}
