#include "common/outfile.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include "common/sysio.h"

char outpending[4096];

// The signals that end a run from outside. While the temporary file comes
// into being, is renamed or is removed, they wait, so that outpending always
// names the file that exists.
static const int endsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct holdsignals {
  bool held;
  sigset_t old;
  explicit holdsignals(bool hold) : held(hold) {
    if (!held) return;
    sigset_t s;
    sigemptyset(&s);
    for (int sig : endsignals) sigaddset(&s, sig);
    pthread_sigmask(SIG_BLOCK, &s, &old);
  }
  ~holdsignals() {
    if (held) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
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

// Creates a new file "DIR.BASE.XXXXXX" beside name, the X's random, with
// the mode 0666 less the umask as any new file gets it. (mkstemp makes the
// file private, and reading the umask means setting it, which would race
// with other threads.)
static int createtemp(std::string& tmp, const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    uint8_t r[6];
    arc4random_buf(r, sizeof r);
    tmp = dir + "." + base + ".";
    for (uint8_t b : r) tmp += letters[b % 62];
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool outopen(outfile& f, const std::string& name, bool tracked) {
  f.tracked = tracked;
  holdsignals hold(tracked);
  f.name = name;
  f.fd = createtemp(f.tmp, name);
  if (f.fd < 0) {
    f.tmp.clear();
    return false;
  }
  if (tracked) setpending(f.tmp);
  return true;
}

void outwrite(outfile& f, const void* bytes, size_t n) {
  if (!f.failed && writefull(f.fd, bytes, n) < n) f.failed = true;
}

bool outcommit(outfile& f) {
  bool ok = !f.failed && f.fd >= 0;
  if (ok && fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  if (f.fd >= 0 && close(f.fd) != 0) ok = false;
  f.fd = -1;
  holdsignals hold(f.tracked);
  if (ok && rename(f.tmp.c_str(), f.name.c_str()) != 0) ok = false;
  if (ok) {
    f.committed = true;
    if (f.tracked) outpending[0] = 0;
  }
  return ok;
}

outfile::~outfile() {
  if (fd >= 0) close(fd);
  holdsignals hold(tracked);
  if (!committed && !tmp.empty()) unlink(tmp.c_str());
  if (!committed && tracked) outpending[0] = 0;
}
