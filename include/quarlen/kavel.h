/* Reading and writing KAVEL .DAT map files.
 *
 * A KAVEL file holds strings (polylines) of points, each point a longitude
 * and a latitude in whole angle units, some number of units per full turn
 * (the file's "units"). This library reads such files string by string, or
 * whole, and writes them; it is the same decoder and encoder that the
 * quarlen tool uses, so a file it writes has the bytes the tool writes with
 * a tolerance and a maximum length of 0 at those units.
 *
 * Conventions:
 * - Every call that can fail returns a quarlen_status (QUARLEN_OK, 0, on
 *   success; a negative code on failure) and, when err is not NULL, fills
 *   *err with the code and a one-line message. Nothing is ever printed, and
 *   the library never ends the process.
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
 *   brought into [-units/2, units - units/2) after adding its difference.
 */
#ifndef QUARLEN_KAVEL_H
#define QUARLEN_KAVEL_H

#include <stddef.h>
#include <stdint.h>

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
  QUARLEN_END = 1,             /* quarlen_next_string: no string is left */
  QUARLEN_ERR_ARGUMENT = -1,   /* a NULL pointer, units out of range, ... */
  QUARLEN_ERR_IO = -2,         /* the file cannot be opened, read or written */
  QUARLEN_ERR_FORMAT = -3,     /* not a valid KAVEL file */
  QUARLEN_ERR_MEMORY = -4,     /* memory ran out */
  QUARLEN_ERR_RANGE = -5,      /* a point or a count the format cannot hold */
  QUARLEN_ERR_SPACE = -6       /* the caller's arrays are too small */
} quarlen_status;

typedef struct quarlen_error {
  int code;           /* a quarlen_status */
  char message[256];  /* one line, no line end; "" after success */
} quarlen_error;

/* The library's version, "MAJOR.MINOR". */
QUARLEN_API const char* quarlen_version(void);

/* ---- Reading ---------------------------------------------------------- */

typedef struct quarlen_reader quarlen_reader;

/* Opens a KAVEL file and checks its header and code tables. On failure
 * *out is NULL. */
QUARLEN_API int quarlen_open_file(const char* path, quarlen_reader** out, quarlen_error* err);

/* The same on size bytes at data, which must stay valid while the reader
 * lives. */
QUARLEN_API int quarlen_open_memory(const void* data, size_t size, quarlen_reader** out, quarlen_error* err);

/* Closes the reader and releases it; NULL is allowed. */
QUARLEN_API void quarlen_close(quarlen_reader* r);

/* Units per full turn, from the header. */
QUARLEN_API int32_t quarlen_units(const quarlen_reader* r);

/* The number of points in the file, from the header. */
QUARLEN_API int64_t quarlen_point_count(const quarlen_reader* r);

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
QUARLEN_API int quarlen_next_string(quarlen_reader* r, int32_t* lon, int32_t* lat, size_t cap,
                        size_t* n, int* more, quarlen_error* err);

/* The same in degrees: units * 360 / units-per-turn, with the same
 * licence to write past *n. */
QUARLEN_API int quarlen_next_string_degrees(quarlen_reader* r, double* lon, double* lat, size_t cap,
                                size_t* n, int* more, quarlen_error* err);

/* Decodes the whole file (from its start, whatever was read before) into
 * arrays of quarlen_point_count() entries: lon[i] and lat[i] of point i, and
 * when start is not NULL, start[i] = 1 when point i begins a string and 0
 * otherwise. cap is the arrays' length; QUARLEN_ERR_SPACE when it is less
 * than the point count. *nstrings, when not NULL, gets the number of
 * strings. Afterwards the reader is at the file's end: quarlen_next_string
 * gives QUARLEN_END. */
QUARLEN_API int quarlen_read_all(quarlen_reader* r, int32_t* lon, int32_t* lat, uint8_t* start, size_t cap,
                     size_t* nstrings, quarlen_error* err);

/* ---- Writing ---------------------------------------------------------- */

typedef struct quarlen_writer quarlen_writer;

/* A writer of a file of units per full turn (1 to 33554431). */
QUARLEN_API int quarlen_writer_new(int32_t units, quarlen_writer** out, quarlen_error* err);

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
 * 2147483647 points. */
QUARLEN_API int quarlen_writer_add(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n,
                       quarlen_error* err);

/* Writes every string added so far as a KAVEL file at path: to a temporary
 * file beside it that takes the name once it is complete and on disk, so
 * that a failure leaves an earlier file at path as it was. The writer keeps
 * its strings: more may be added and the file saved again.
 * QUARLEN_ERR_RANGE when the points' code would need a code longer than the
 * format's 25 bits (which takes symbol frequencies as uneven as a Fibonacci
 * series). */
QUARLEN_API int quarlen_writer_save(quarlen_writer* w, const char* path, quarlen_error* err);

/* The same file's bytes in memory: *data (released with quarlen_free) and
 * *size. */
QUARLEN_API int quarlen_writer_bytes(quarlen_writer* w, void** data, size_t* size, quarlen_error* err);

/* Releases memory that the library handed out; NULL is allowed. */
QUARLEN_API void quarlen_free(void* p);

/* Releases the writer; NULL is allowed. */
QUARLEN_API void quarlen_writer_free(quarlen_writer* w);

#ifdef __cplusplus
}
#endif

#endif
