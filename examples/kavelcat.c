/* kavelcat: prints the strings of a KAVEL file, one line each: the point
 * count, then lon,lat pairs in the file's own angle units. This is the text
 * form of `quarlen-export FILE out.txt`.
 *
 *   kavelcat world.dat > world.txt
 *
 * The library hands a string over in pieces when it is longer than the
 * arrays given to it; the count comes first on the line, so the pieces are
 * gathered until the string ends. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <quarlen/quarlen.h>

static int grow(int32_t** a, size_t cap) {
  int32_t* p = realloc(*a, cap * sizeof **a);
  if (p) *a = p;
  return p != NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kavelcat FILE\n");
    return 2;
  }
  quarlen_error err = QUARLEN_ERROR_INIT;
  quarlen_reader* r;
  if (quarlen_reader_open_file(argv[1], &r, &err) != QUARLEN_OK) {
    fprintf(stderr, "kavelcat: %s\n", err.message);
    return 1;
  }
  size_t cap = 4096, len = 0, n;
  int32_t* lon = malloc(cap * sizeof *lon);
  int32_t* lat = malloc(cap * sizeof *lat);
  int more;
  quarlen_status status = QUARLEN_OK;
  while (lon && lat) {
    status = quarlen_reader_next_string(r, lon + len, lat + len, cap - len, &n, &more, &err);
    if (status != QUARLEN_OK) break;
    len += n;
    if (more) {
      if (len == cap) {
        if (!grow(&lon, cap * 2) || !grow(&lat, cap * 2)) break;
        cap *= 2;
      }
      continue;
    }
    printf("%zu", len);
    for (size_t i = 0; i < len; i++) printf(" %" PRId32 ",%" PRId32, lon[i], lat[i]);
    putchar('\n');
    len = 0;
  }
  quarlen_reader_close(r);
  free(lon);
  free(lat);
  if (status == QUARLEN_END && fflush(stdout) == 0) return 0;
  if (status < 0) fprintf(stderr, "kavelcat: %s\n", err.message);
  else if (status == QUARLEN_END) perror("kavelcat: standard output");
  else fprintf(stderr, "kavelcat: out of memory\n");
  return 1;
}
