#include "readers/inputfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/messages.h"
#include "common/names.h"
#include "common/stores.h"

inputfile::inputfile(inputfile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), size(std::exchange(other.size, 0)) {}

inputfile& inputfile::operator=(inputfile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

inputfile::~inputfile() {
  if (fd >= 0) close(fd);
}

void openinput(inputfile& f, const char* name) {
  f = inputfile();
  // A FIFO or a device is turned down before it is opened: opening a FIFO
  // waits for a writer, and a device may act on being opened. What is
  // opened is looked at again, in case the name changed in between; the
  // open does not wait either way.
  struct stat st;
  const char* why = stat(name, &st) != 0 ? strerror(errno) : whynotinput(st.st_mode);
  if (!why) {
    f.fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool opened = f.fd >= 0 && fstat(f.fd, &st) == 0;
    why = opened ? whynotinput(st.st_mode) : strerror(errno);
    // Reads of a regular file never wait, but the flag is taken off all the same.
    if (!why) fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (why) {
    say("Can't load %s%s: %s\n", name, listedin(curlist).c_str(), why);
    endrun(EXIT_FAILED);
  }
  f.size = st.st_size;
}

bool readinput(const char* name, bool (*reader)(int fd, int64_t size, const char* name)) {
  inputfile f;
  openinput(f, name);
  return reader(f.fd, f.size, name);
}

bool turndown(const char* name, int32_t start, const char* why) {
  rollback(start);
  pnum = 0;
  say("ERROR: %s %s\n", name, why);
  return false;
}
