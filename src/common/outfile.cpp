#include "common/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char outpending[4096];

// The signals that end a run from outside. While the temporary file comes
// into being, is renamed or is removed, they wait, so that outpending always
// names the file that exists.
static const int endsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct holdsignals {
  sigset_t old;
  holdsignals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : endsignals) sigaddset(&s, sig);
    sigprocmask(SIG_BLOCK, &s, &old);
  }
  ~holdsignals() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

static void setpending(const std::string& path) {
  if (path.size() < sizeof outpending) {
    memcpy(outpending, path.c_str(), path.size() + 1);
  } else {
    outpending[0] = 0;
  }
}

static void onendsignal(int sig) {
  if (outpending[0]) unlink(outpending);
  // Die of the signal as if there were no handler.
  signal(sig, SIG_DFL);
  raise(sig);
}

void removeonsignal() {
  for (int sig : endsignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue; // e.g. SIGHUP under nohup
    struct sigaction sa {};
    sa.sa_handler = onendsignal;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

bool outopen(outfile& f, const std::string& name) {
  holdsignals hold;
  f.name = name;
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  f.tmp = dir + "." + base + ".XXXXXX";
  f.fd = mkstemp(f.tmp.data());
  if (f.fd < 0) {
    f.tmp.clear();
    return false;
  }
  setpending(f.tmp);
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(f.fd, 0666 & ~mask) != 0) f.failed = true;
  return true;
}

void outwrite(outfile& f, const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0 && !f.failed) {
    const ssize_t r = write(f.fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      f.failed = true;
      break;
    }
    p += r;
    n -= size_t(r);
  }
}

bool outcommit(outfile& f) {
  bool ok = !f.failed && f.fd >= 0;
  if (ok && fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  if (f.fd >= 0 && close(f.fd) != 0) ok = false;
  f.fd = -1;
  holdsignals hold;
  if (ok && rename(f.tmp.c_str(), f.name.c_str()) != 0) ok = false;
  if (ok) {
    f.committed = true;
    outpending[0] = 0;
  }
  return ok;
}

outfile::~outfile() {
  if (fd >= 0) close(fd);
  holdsignals hold;
  if (!committed && !tmp.empty()) unlink(tmp.c_str());
  if (!committed) outpending[0] = 0;
}
