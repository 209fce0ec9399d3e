// The atomic output file (see outfile.h): a temporary file beside the
// named one, made, renamed and removed relative to its folder's descriptor.
// The ending signals wait while the temporary file comes and goes, so that
// the handler's one name (outpending) is always the file that exists; a
// signal in between removes it and ends the process by that signal.
#include "common/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sysio.h"


char outpending[256];
int outpendingdir = -1;
int outerror = 0;

// The longest part of the output's own name that goes into the temporary
// name: "." + 200 bytes + "." + 6 bytes stays below the 255 bytes of a
// name in a folder, and within outpending.
constexpr size_t TMPBASE = 200;
constexpr int TMPTRIES = 100;

// The signals that end a run from outside. While the temporary file comes
// into being, is renamed or is removed, they wait, so that outpending always
// names the file that exists.
static const int endsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

holdsignals::holdsignals(bool hold) : held(hold) {
  if (!held) return;
  sigset_t s;
  sigemptyset(&s);
  for (int sig : endsignals) sigaddset(&s, sig);
  pthread_sigmask(SIG_BLOCK, &s, &old);
}

holdsignals::~holdsignals() {
  if (held) pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool endsignalwaits() {
  sigset_t s;
  if (sigpending(&s) != 0) return false;
  for (int sig : endsignals)
    if (sigismember(&s, sig) == 1) return true;
  return false;
}

static void onendsignal(int sig) {
  if (outpending[0]) unlinkat(outpendingdir, outpending, 0);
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

static void failwith(outfile& f, int err) {
  if (!f.failed) {
    f.error = err;
    if (f.tracked && outerror == 0) outerror = err;
  }
  f.failed = true;
}

// Six letters and digits for a temporary name, different in every call,
// from the system's random numbers (safe in any thread).
static void randomsuffix(char* out) {
  uint64_t x;
  arc4random_buf(&x, sizeof x);
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; i++, x /= 62) out[i] = digits[x % 62];
  out[6] = 0;
}

bool outopen(outfile& f, const std::string& name, bool tracked) {
  f.tracked = tracked;
  holdsignals hold(tracked);
  if (tracked) outerror = 0;
  f.name = name;
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > TMPBASE) base.resize(TMPBASE);
  // O_PATH: the folder needs only to be searchable, as for any path.
  f.dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f.dirfd < 0) {
    failwith(f, errno);
    return false;
  }
  for (int i = 0; i < TMPTRIES && f.fd < 0; i++) {
    char suffix[7];
    randomsuffix(suffix);
    f.tmp = "." + base + "." + suffix;
    // Mode 0666 less the umask, the mode a new file gets.
    f.fd = openat(f.dirfd, f.tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) break;
  }
  if (f.fd < 0) {
    failwith(f, errno);
    f.tmp.clear();
    return false;
  }
  if (tracked) {
    memcpy(outpending, f.tmp.c_str(), f.tmp.size() + 1);
    outpendingdir = f.dirfd;
  }
  return true;
}

void outwrite(outfile& f, const void* bytes, size_t n) {
  if (f.failed || n == 0) return;
  errno = 0;
  // A write that moves nothing and reports no error is a full disk.
  if (writefull(f.fd, bytes, n) < n) failwith(f, errno == 0 || errno == EINTR ? ENOSPC : errno);
}

void outsink(void* to, const uint8_t* bytes, int32_t n) { outwrite(*static_cast<outfile*>(to), bytes, size_t(n)); }

bool outcommit(outfile& f) {
  if (f.fd < 0) failwith(f, EBADF);
  if (!f.failed && fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) failwith(f, errno);
  if (f.fd >= 0 && close(f.fd) != 0) failwith(f, errno);
  f.fd = -1;
  holdsignals hold(f.tracked);
  if (!f.failed && renameat(f.dirfd, f.tmp.c_str(), AT_FDCWD, f.name.c_str()) != 0) failwith(f, errno);
  if (!f.failed) {
    f.committed = true;
    if (f.tracked) outpending[0] = 0;
  }
  return !f.failed;
}

outfile::~outfile() {
  if (fd >= 0) close(fd);
  holdsignals hold(tracked);
  if (!committed && !tmp.empty()) unlinkat(dirfd, tmp.c_str(), 0);
  if (!committed && tracked) outpending[0] = 0;
  if (dirfd >= 0) close(dirfd);
}
