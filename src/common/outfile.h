// An output file that appears whole or not at all: the bytes go to a
// temporary file in the same folder, which replaces the named file only
// once it is complete and on disk.
//
// What the name stands for decides where the bytes go. A symbolic link
// stays a link: the file at the end of its chain is replaced, by a
// temporary file in that file's own folder (a dangling link makes the file
// it names). A character device, a FIFO or a socket (/dev/null, a pipe,
// /dev/stdout) is written straight into: a temporary file renamed over it
// would put a regular file where the device was. A folder, a name ending
// in "/" and a block device are refused before anything is made.
//
// The temporary file is made and removed relative to its folder, held open
// by a descriptor, so that the signal handler that removes it needs only
// the short name inside the folder: that always fits its fixed buffer,
// however long the path to the folder is.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

struct outfile {
  std::string name;   // the file the user asked for
  std::string target; // the file replaced: name, or the file at the end of its links
  std::string tmp;  // the temporary file being written, inside its folder
  int dirfd = -1;   // the folder of both
  int fd = -1;
  bool direct = false; // written straight into a device, FIFO or socket: no temporary file
  bool failed = false;
  bool committed = false;
  int error = 0; // the system's reason (an errno value) for the first failure, 0 when none is known
  // Whether the process's globals (outpending for the signal handler,
  // outerror) follow this file. The tool's files do; a library's do not,
  // since several may be written at once in different threads and the
  // process's signals are not the library's.
  bool tracked = true;
  // Bytes written to the temporary file, and how many of them have been
  // handed to the system to start putting on disk (see outwrite).
  uint64_t written = 0, started = 0;
  outfile() = default;
  outfile(const outfile&) = delete; // it owns two descriptors
  outfile& operator=(const outfile&) = delete;
  ~outfile(); // removes the temporary file unless committed
};

// Creates the temporary file, with the mode a new file gets (0666 less the
// umask), or opens the device, FIFO or socket that name is. False when it
// cannot, with f.error telling why (EISDIR for a folder or a name ending in
// "/", ENOTSUP for a block device, ENOENT for the empty name).
bool outopen(outfile& f, const std::string& name, bool tracked = true);

// Opens standard output as the output file, written straight into (the
// tool's OUTFILE "-"). False when it is closed.
bool outopenstdout(outfile& f, bool tracked = true);

// Why name can never be an output file, known before anything is read: the
// empty name, a name ending in "/", a folder (a link to one included) or
// a block device.
// NULL when it may be one; whether it can be written shows only when it is.
const char* outrefusal(const char* name);

// True when name is the process's standard output: "-", or a device, FIFO
// or socket that standard output is open on (/dev/stdout). Then the bytes
// of the output file are the stream, and the messages go elsewhere.
bool isstdoutname(const char* name);

// Prints why name can never be an output file ("ERROR: won't write NAME:
// REASON") and returns true, or returns false when it may be one (with the
// messages, in messages.cpp).
bool refuseoutput(const char* name);

// Sets path to the file that it stands for: itself, or for a symbolic link
// the name at the end of its chain of links, which need not exist. A
// relative link is read from the link's own folder. False, with errno set,
// for a chain too long to be anything but a loop.
bool followlinks(std::string& path);

// Writes n bytes; a failure is remembered and reported by outcommit.
void outwrite(outfile& f, const void* bytes, size_t n);

// The same as a bit writer's byte sink: to is the outfile.
void outsink(void* to, const uint8_t* bytes, int32_t n);

// Flushes, closes and renames the temporary file over the named one. False
// (with the temporary file removed and the named file untouched) when any
// write, the flush, the close or the rename failed. Output written straight
// into a device is only closed.
bool outcommit(outfile& f);

// The system's reason (an errno value) for the first failure of the tracked
// output file opened last, 0 when none is known.
extern int outerror;

// Prints "ERROR: can't write NAME", followed by ": " and the system's
// reason when outerror holds one (with the messages, in messages.cpp).
void saycantwrite(const char* name);

// The temporary file being written: its name inside the folder held open
// by outpendingdir, or "" (for a signal handler that removes it).
extern char outpending[256];
extern int outpendingdir;

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not
// ignored) that remove the temporary file and then end the process by the
// same signal.
void removeonsignal();

// While one lives (and hold is true), SIGINT, SIGTERM, SIGHUP and SIGQUIT
// wait: for output that the handler cannot remove by one name, such as a
// folder of files being written. They arrive when it goes.
struct holdsignals {
  bool held;
  sigset_t old;
  explicit holdsignals(bool hold = true);
  ~holdsignals();
  holdsignals(const holdsignals&) = delete;
  holdsignals& operator=(const holdsignals&) = delete;
};

// Those of the signals that are not ignored (SIGHUP under nohup is): the
// ones that end the process, for a thread that waits for them.
sigset_t endsignalset();
