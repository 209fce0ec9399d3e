/* writetwo: writes out/two.dat, one string of two points at 16384 units per
 * turn; the writing example of docs/library.md. Run it from the top of the
 * checkout, where out/ is. */
#include <stdint.h>
#include <stdio.h>
#include <quarlen/quarlen.h>

int main(void) {
  quarlen_error err = QUARLEN_ERROR_INIT;
  quarlen_writer *w;
  const int32_t lon[] = {100, 103}, lat[] = {50, 50};
  if (quarlen_writer_new(16384, &w, &err) != QUARLEN_OK ||
      quarlen_writer_add(w, lon, lat, 2, &err) != QUARLEN_OK ||
      quarlen_writer_save(w, "out/two.dat", &err) != QUARLEN_OK)
    fprintf(stderr, "%s\n", err.message);
  quarlen_writer_free(w);
  return err.code == QUARLEN_OK ? 0 : 1;
}
