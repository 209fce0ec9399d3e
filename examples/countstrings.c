/* countstrings: prints how many strings a KAVEL file holds and the version
 * of the library that read it; the reading example of docs/library.md.
 *
 *   countstrings world.dat */
#include <stdio.h>
#include <quarlen/quarlen.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: countstrings FILE\n");
    return 2;
  }
  const char *path = argv[1];
  quarlen_error err = QUARLEN_ERROR_INIT;   /* { sizeof(quarlen_error), QUARLEN_OK, "", 0 } */
  quarlen_reader *r;
  if (quarlen_reader_open_file(path, &r, &err) != QUARLEN_OK) {
    fprintf(stderr, "%s (%s)\n", err.message, quarlen_status_text(err.code));
    return 1;
  }
  int32_t lon[4096], lat[4096];
  size_t n, strings = 0;
  int more;
  quarlen_status s;
  while ((s = quarlen_reader_next_string(r, lon, lat, 4096, &n, &more, &err)) == QUARLEN_OK)
    strings += !more;   /* a string longer than 4096 points comes in pieces */
  quarlen_reader_close(r);
  if (s != QUARLEN_END) {
    fprintf(stderr, "%s\n", err.message);
    return 1;
  }
  printf("%zu strings, %s\n", strings, quarlen_version());
  return 0;
}
