// The atomic output file (see outfile.h): a temporary file beside the
// file the name stands for (itself, or the end of its chain of links),
// made, renamed and removed relative to its folder's descriptor; or the
// device, FIFO or socket it names, written straight into.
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

sigset_t endsignalset() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : endsignals) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&s, sig);
  }
  return s;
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

// The most links followed from the name to its file, as the system's own
// limit for a path.
constexpr int MAXLINKS = 40;

bool followlinks(std::string& path) {
  for (int i = 0; i < MAXLINKS; i++) {
    char to[4096];
    const ssize_t n = readlink(path.c_str(), to, sizeof to);
    // Not a link, or nothing there: this is the file. Whatever else keeps
    // it from being written shows when it is made.
    if (n < 0) return true;
    if (size_t(n) >= sizeof to) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string target(to, size_t(n));
    const size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return false;
}

// The descriptor of a socket that is bound to a name in the file system,
// connected to it, or -1 with errno set.
static int connectsocket(const char* name) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (strlen(name) >= sizeof a.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  strcpy(a.sun_path, name);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The standard stream (1 or 2) that is open on the file st describes, or
// -1.
static int stdstreamof(const struct stat& st) {
  for (int fd = 1; fd <= 2; fd++) {
    struct stat s;
    if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return fd;
  }
  return -1;
}

// Output written straight into an open descriptor: no temporary file and
// nothing renamed.
static bool opendirect(outfile& f, int fd) {
  f.direct = true;
  f.fd = fd;
  if (fd < 0) failwith(f, errno);
  return fd >= 0;
}

// Opens the device, FIFO or socket that st describes. A standard stream
// open on it is used as it is, since a socket or a terminal cannot always
// be opened again by name.
static bool openstreamfile(outfile& f, const std::string& name, const struct stat& st) {
  const int std = stdstreamof(st);
  if (std >= 0) return opendirect(f, fcntl(std, F_DUPFD_CLOEXEC, 3));
  int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && S_ISSOCK(st.st_mode)) fd = connectsocket(name.c_str());
  return opendirect(f, fd);
}

bool outopenstdout(outfile& f, bool tracked) {
  f.tracked = tracked;
  if (tracked) outerror = 0;
  f.name.assign(1, '-');
  return opendirect(f, fcntl(1, F_DUPFD_CLOEXEC, 3));
}

const char* outrefusal(const char* name) {
  if (!*name) return "the name is empty";
  if (name[strlen(name) - 1] == '/') return "a name ending in / is a folder's";
  struct stat st;
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISBLK(st.st_mode)) return "it is a block device";
  }
  std::string target = name;
  // A dangling link to a folder's name.
  if (followlinks(target) && target.back() == '/') return "it is a link to a folder's name";
  return nullptr;
}

bool isstdoutname(const char* name) {
  if (strcmp(name, "-") == 0) return true;
  struct stat st, out;
  return stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && fstat(1, &out) == 0 &&
         st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

bool outopen(outfile& f, const std::string& name, bool tracked) {
  f.tracked = tracked;
  holdsignals hold(tracked);
  if (tracked) outerror = 0;
  f.name = name;
  if (name.empty() || name.back() == '/') {
    failwith(f, name.empty() ? ENOENT : EISDIR);
    return false;
  }
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (!S_ISDIR(st.st_mode) && !S_ISBLK(st.st_mode)) return openstreamfile(f, name, st);
    // A map is no disk's contents, and a file renamed over the device
    // would take its place.
    failwith(f, S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP);
    return false;
  }
  // The file to replace, in its own folder: a link stays a link.
  std::string target = name;
  if (!followlinks(target) || target.back() == '/') {
    failwith(f, target.back() == '/' ? EISDIR : errno);
    return false;
  }
  f.target = target;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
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

// How many bytes written to a temporary file are handed on at a time.
constexpr uint64_t STARTEVERY = uint64_t(1) << 20;

void outwrite(outfile& f, const void* bytes, size_t n) {
  if (f.failed || n == 0) return;
  errno = 0;
  // A write that moves nothing and reports no error is a full disk.
  if (writefull(f.fd, bytes, n) < n) {
    failwith(f, errno == 0 || errno == EINTR ? ENOSPC : errno);
    return;
  }
  f.written += n;
#ifdef SYNC_FILE_RANGE_WRITE
  // Every few megabytes the system is asked to start writing what it has
  // (and only to start: nothing waits here), so that the fsync at the
  // commit finds most of the file on its way to the disk already. Only
  // advice: a failure here changes nothing, and the fsync reports any.
  if (!f.direct && f.written - f.started >= STARTEVERY) {
    // The offsets as int64_t, which each C library's own type for them
    // takes (off64_t is not declared everywhere the call is).
    sync_file_range(f.fd, int64_t(f.started), int64_t(f.written - f.started), SYNC_FILE_RANGE_WRITE);
    f.started = f.written;
  }
#endif
}

void outsink(void* to, const uint8_t* bytes, int32_t n) { outwrite(*static_cast<outfile*>(to), bytes, size_t(n)); }

bool outcommit(outfile& f) {
  if (f.fd < 0) failwith(f, EBADF);
  if (!f.failed && !f.direct && fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) failwith(f, errno);
  if (f.fd >= 0 && close(f.fd) != 0) failwith(f, errno);
  f.fd = -1;
  holdsignals hold(f.tracked);
  if (!f.failed && !f.direct && renameat(f.dirfd, f.tmp.c_str(), AT_FDCWD, f.target.c_str()) != 0) failwith(f, errno);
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
