/* libquarlen: reading and writing KAVEL .DAT map files.
 *
 * A KAVEL file holds strings (polylines) of points, each point a longitude
 * and a latitude in whole angle units, some number of units per full turn
 * (the file's "units"). This library reads such files string by string, or
 * whole, and writes them; it is the same decoder and encoder that the
 * quarlen tool uses, so a file it writes has the bytes the tool writes with
 * a tolerance and a maximum length of 0 at those units.
 *
 * Platform: Linux with glibc 2.36 or later (the library uses O_PATH,
 * arc4random_buf and the GNU strerror_r), built as C++20; the header itself
 * is C99 and C++.
 *
 * Versions: QUARLEN_VERSION_MAJOR.MINOR.PATCH below is the project's
 * version (the build takes it from here). Before 1.0 the interface and the
 * ABI hold within one minor version (0.1.x), and the shared library's
 * SOVERSION is 0.MINOR (libquarlen.so.0.1); from 1.0 on they hold within
 * one major version, and the SOVERSION is MAJOR. Compare
 * quarlen_version_number() with QUARLEN_VERSION_NUMBER to see whether the
 * library loaded is the one a program was built with.
 *
 * Conventions:
 * - Every call that can fail returns a quarlen_status: QUARLEN_OK (0) on
 *   success, QUARLEN_END (1) from quarlen_reader_next_string* at the end,
 *   a negative QUARLEN_ERR_ code on failure. quarlen_status_text() names a
 *   status.
 * - Details of a failure go to a quarlen_error that the caller passes (or
 *   NULL for none). Its first member is its size, set by the caller with
 *   QUARLEN_ERROR_INIT; the library writes only the members that lie wholly
 *   within that size (a size of 0 gets nothing written), and of the message
 *   only as many bytes, ending in a NUL, as fit. A later version may add
 *   members at the end: a program built with this header keeps working,
 *   as the library never writes past the size it is given.
 *     quarlen_error err = QUARLEN_ERROR_INIT;
 *     if (quarlen_reader_open_file(path, &r, &err) != QUARLEN_OK)
 *       fprintf(stderr, "%s\n", err.message);
 * - Nothing is ever printed, and the library never ends the process.
 * - There is no global state: readers and writers are independent objects,
 *   and different objects may be used from different threads at once. One
 *   object is not to be used from two threads at the same time.
 * - A reader of a file reads it through a fixed window: decoding string by
 *   string needs a fixed, small amount of memory whatever the file's size
 *   (a reader takes some 53 KiB: a 16 KiB window, the code's tables and a
 *   batch of up to 1024 decoded points).
 *   A reader of a memory buffer reads nothing outside the buffer, whatever
 *   the buffer holds; the buffer must outlive the reader.
 * - Longitudes come out as the tool decodes them: each point's longitude is
 *   brought into [units/2 - units, units/2) (integer division) after adding
 *   its difference. For even units that is [-units/2, units/2); for odd
 *   units the half turn lies at the low end: with 361 units the range is
 *   [-181, 180), and a point written at 180 reads back as -181. A file
 *   whose longitude differences reach beyond a turn (which neither this
 *   writer nor the tool makes) may give longitudes outside that range.
 */
#ifndef QUARLEN_QUARLEN_H
#define QUARLEN_QUARLEN_H

#include <stddef.h>
#include <stdint.h>

#define QUARLEN_VERSION_MAJOR 0
#define QUARLEN_VERSION_MINOR 1
#define QUARLEN_VERSION_PATCH 0
#define QUARLEN_VERSION_NUMBER \
  (QUARLEN_VERSION_MAJOR * 10000 + QUARLEN_VERSION_MINOR * 100 + QUARLEN_VERSION_PATCH)

/* The most points a file may hold: the readers of the format, the tool's
 * among them, rely on it, and the writer refuses more. */
#define QUARLEN_MAX_POINTS 4194304

/* What the shared library exports: the quarlen_ functions and nothing else. */
#if defined(__GNUC__)
#define QUARLEN_API __attribute__((visibility("default")))
#else
#define QUARLEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum quarlen_status {
  QUARLEN_OK = 0,
  QUARLEN_END = 1,             /* quarlen_reader_next_string*: no string is left */
  QUARLEN_ERR_ARGUMENT = -1,   /* a NULL pointer, units out of range, ... */
  QUARLEN_ERR_IO = -2,         /* the file cannot be opened, read or written */
  QUARLEN_ERR_FORMAT = -3,     /* not a valid KAVEL file */
  QUARLEN_ERR_MEMORY = -4,     /* memory ran out */
  QUARLEN_ERR_RANGE = -5,      /* a point or a count the format cannot hold */
  QUARLEN_ERR_SPACE = -6       /* the caller's arrays are too small */
} quarlen_status;

typedef struct quarlen_error {
  size_t size;          /* set by the caller: sizeof(quarlen_error) */
  quarlen_status code;  /* the status of the call */
  char message[256];    /* one line, no line end; "" after success */
  int sys_errno;        /* the system's errno behind a QUARLEN_ERR_IO (ENOENT,
                           EACCES, ...), else 0 */
} quarlen_error;

#define QUARLEN_ERROR_INIT { sizeof(quarlen_error), QUARLEN_OK, "", 0 }

/* The library's version, "MAJOR.MINOR.PATCH", and the same as
 * MAJOR * 10000 + MINOR * 100 + PATCH. */
QUARLEN_API const char* quarlen_version(void);
QUARLEN_API int quarlen_version_number(void);

/* A short text for a status ("success", "not a valid KAVEL file", ...), in
 * static storage; "unknown status" for a value that is none. */
QUARLEN_API const char* quarlen_status_text(quarlen_status status);

/* ---- Reading ---------------------------------------------------------- */

typedef struct quarlen_reader quarlen_reader;

/* Opens a KAVEL file and checks its header and code tables. A path that is
 * not a regular file (a folder, a FIFO, a device, a socket) is refused at
 * once with QUARLEN_ERR_IO, without waiting on it. On failure *out is
 * NULL. */
QUARLEN_API quarlen_status quarlen_reader_open_file(const char* path, quarlen_reader** out, quarlen_error* err);

/* The same on the file open as descriptor fd (read from its start, so it
 * must be seekable), which the reader takes over: quarlen_reader_close
 * closes it, and so does a failed call (but for QUARLEN_ERR_ARGUMENT, when
 * fd is negative or out NULL). */
QUARLEN_API quarlen_status quarlen_reader_open_fd(int fd, quarlen_reader** out, quarlen_error* err);

/* The same on size bytes at data, which must stay valid while the reader
 * lives. */
QUARLEN_API quarlen_status quarlen_reader_open_memory(const void* data, size_t size, quarlen_reader** out,
                                                      quarlen_error* err);

/* Closes the reader and releases it; NULL is allowed. */
QUARLEN_API void quarlen_reader_close(quarlen_reader* r);

/* Units per full turn, from the header (0 for NULL). */
QUARLEN_API int32_t quarlen_reader_units(const quarlen_reader* r);

/* The number of points in the file, from the header (0 for NULL). */
QUARLEN_API int64_t quarlen_reader_point_count(const quarlen_reader* r);

/* The next string, or the next piece of it: at most cap points into lon[]
 * and lat[] in the file's units. *n is set to the number of points given;
 * *more to 1 when the string goes on (the next call gives its following
 * points) and 0 when it ended. Returns QUARLEN_END, with *n 0, when every
 * string has been given. A string has at least one point. A file that turns
 * out damaged part way gives QUARLEN_ERR_FORMAT, from the call that would
 * have given the string (or the piece) in which the damage lies, and from
 * every call after it; the points given before were decoded correctly.
 * cap must be at least 1. The call may also write to the elements past the
 * *n it gives, though never past cap: only the first *n hold the string. */
QUARLEN_API quarlen_status quarlen_reader_next_string(quarlen_reader* r, int32_t* lon, int32_t* lat, size_t cap,
                                                      size_t* n, int* more, quarlen_error* err);

/* The same in degrees: units * 360 / units-per-turn, with the same
 * licence to write past *n. */
QUARLEN_API quarlen_status quarlen_reader_next_string_degrees(quarlen_reader* r, double* lon, double* lat,
                                                              size_t cap, size_t* n, int* more, quarlen_error* err);

/* Decodes the whole file (from its start, whatever was read before) into
 * arrays of quarlen_reader_point_count() entries: lon[i] and lat[i] of
 * point i, and when start is not NULL, start[i] = 1 when point i begins a
 * string and 0 otherwise. cap is the arrays' length; QUARLEN_ERR_SPACE when
 * it is less than the point count. *nstrings, when not NULL, gets the
 * number of strings. Afterwards the reader is at the file's end:
 * quarlen_reader_next_string gives QUARLEN_END. */
QUARLEN_API quarlen_status quarlen_reader_read_all(quarlen_reader* r, int32_t* lon, int32_t* lat, uint8_t* start,
                                                   size_t cap, size_t* nstrings, quarlen_error* err);

/* The same, with where strings begin as offsets: first[s] = the index of
 * string s's first point, for s below *nstrings. first has cap entries
 * like lon and lat (a file has no more strings than points); entries from
 * the string count on may be written and hold nothing of use. */
QUARLEN_API quarlen_status quarlen_reader_read_offsets(quarlen_reader* r, int32_t* lon, int32_t* lat, uint32_t* first,
                                                       size_t cap, size_t* nstrings, quarlen_error* err);

/* ---- Writing ---------------------------------------------------------- */

typedef struct quarlen_writer quarlen_writer;

/* A writer of a file of units per full turn (1 to 33554431). */
QUARLEN_API quarlen_status quarlen_writer_new(int32_t units, quarlen_writer** out, quarlen_error* err);

/* Adds one string of n points (n at least 1), in the writer's units. The
 * points are kept until the file is written, each as the 8 bytes of its
 * coded form.
 *
 * The file holds the points as the tool writes them with a tolerance and a
 * maximum length of 0 at the writer's units, and so drops what the tool
 * drops: a point equal to the point before it (the last point of the string
 * before, for a string's first point; (0, 0) for the very first point) is
 * not stored. A longitude that differs by a whole turn counts as equal. When
 * the dropped point is a string's first, the rest of that string continues
 * the string before it in the file, as in the tool's output; a string of
 * one point, dropped, leaves nothing.
 *
 * A string is one string however long: the format sets no limit, and more
 * than 16384 points (where the tool cuts strings into pieces for its own
 * working) are stored as one.
 *
 * QUARLEN_ERR_RANGE, with no point of the string added, when a point is too
 * far from the one before it for the format (a latitude difference of 2^26
 * units or more, or a longitude difference that is still that large after
 * the wrap into half a turn), or when the file would hold more than
 * QUARLEN_MAX_POINTS (4,194,304) points. */
QUARLEN_API quarlen_status quarlen_writer_add(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n,
                                              quarlen_error* err);

/* Writes every string added so far as a KAVEL file at path: to a temporary
 * file beside it that takes the name once it is complete and on disk, so
 * that a failure leaves an earlier file at path as it was. The writer keeps
 * its strings: more may be added and the file saved again.
 * QUARLEN_ERR_RANGE when the points' code would need a code longer than the
 * format's 25 bits (which takes symbol frequencies as uneven as a Fibonacci
 * series). */
QUARLEN_API quarlen_status quarlen_writer_save(quarlen_writer* w, const char* path, quarlen_error* err);

/* The same file's bytes in memory: *data (released with quarlen_free) and
 * *size. */
QUARLEN_API quarlen_status quarlen_writer_bytes(quarlen_writer* w, void** data, size_t* size, quarlen_error* err);

/* Releases the writer; NULL is allowed. */
QUARLEN_API void quarlen_writer_free(quarlen_writer* w);

/* Releases memory that the library handed out; NULL is allowed. */
QUARLEN_API void quarlen_free(void* p);

#ifdef __cplusplus
}
#endif

#endif
