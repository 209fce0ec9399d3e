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
 *   string needs a fixed, small amount of memory whatever the file's size.
 *   A reader of a memory buffer reads nothing outside the buffer, whatever
 *   the buffer holds; the buffer must outlive the reader.
 * - Longitudes come out as the tool decodes them: each point's longitude is
 *   brought into [-units/2, units - units/2) after adding its difference.
 */
#ifndef QUARLEN_KAVEL_H
#define QUARLEN_KAVEL_H

#include <stddef.h>
#include <stdint.h>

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
const char* quarlen_version(void);

/* ---- Reading ---------------------------------------------------------- */

typedef struct quarlen_reader quarlen_reader;

/* Opens a KAVEL file and checks its header and code tables. On failure
 * *out is NULL. */
int quarlen_open_file(const char* path, quarlen_reader** out, quarlen_error* err);

/* The same on size bytes at data, which must stay valid while the reader
 * lives. */
int quarlen_open_memory(const void* data, size_t size, quarlen_reader** out, quarlen_error* err);

/* Closes the reader and releases it; NULL is allowed. */
void quarlen_close(quarlen_reader* r);

/* Units per full turn, from the header. */
int32_t quarlen_units(const quarlen_reader* r);

/* The number of points in the file, from the header. */
int64_t quarlen_point_count(const quarlen_reader* r);

/* The next string, or the next piece of it: at most cap points into lon[]
 * and lat[] in the file's units. *n is set to the number of points given;
 * *more to 1 when the string goes on (the next call gives its following
 * points) and 0 when it ended. Returns QUARLEN_END, with *n 0, when every
 * string has been given. A string has at least one point. A file that turns
 * out damaged part way gives QUARLEN_ERR_FORMAT; the points given before
 * were decoded correctly. cap must be at least 1. */
int quarlen_next_string(quarlen_reader* r, int32_t* lon, int32_t* lat, size_t cap,
                        size_t* n, int* more, quarlen_error* err);

/* The same in degrees: units * 360 / units-per-turn. */
int quarlen_next_string_degrees(quarlen_reader* r, double* lon, double* lat, size_t cap,
                                size_t* n, int* more, quarlen_error* err);

/* Decodes the whole file (from its start, whatever was read before) into
 * arrays of quarlen_point_count() entries: lon[i] and lat[i] of point i, and
 * when start is not NULL, start[i] = 1 when point i begins a string and 0
 * otherwise. cap is the arrays' length; QUARLEN_ERR_SPACE when it is less
 * than the point count. *nstrings, when not NULL, gets the number of
 * strings. */
int quarlen_read_all(quarlen_reader* r, int32_t* lon, int32_t* lat, uint8_t* start, size_t cap,
                     size_t* nstrings, quarlen_error* err);

/* ---- Writing ---------------------------------------------------------- */

typedef struct quarlen_writer quarlen_writer;

/* A writer of a file of units per full turn (1 to 33554431). */
int quarlen_writer_new(int32_t units, quarlen_writer** out, quarlen_error* err);

/* Adds one string of n points (n at least 1), in the writer's units. The
 * points are kept until the file is written. */
int quarlen_writer_add(quarlen_writer* w, const int32_t* lon, const int32_t* lat, size_t n,
                       quarlen_error* err);

/* Writes every string added so far as a KAVEL file at path: to a temporary
 * file beside it that takes the name once it is complete, so that a failure
 * leaves an earlier file at path as it was. */
int quarlen_writer_save(quarlen_writer* w, const char* path, quarlen_error* err);

/* Releases the writer; NULL is allowed. */
void quarlen_writer_free(quarlen_writer* w);

#ifdef __cplusplus
}
#endif

#endif
