/*
 * Checks the header, then reads two tables of code lengths into one array indexed by symbol and
 * builds the decoding tables from it.
 */
#include "readers/kavelstream.h"

#include "writer/kavelformat.h"

kavelstage kavelstart(bitreader& b, decodetables& t, int64_t size, kavelheader& h) {
  uint8_t header[HEADERBYTES];
  if (sourcebytes(b, header, HEADERBYTES) < size_t(HEADERBYTES)) return BADHEADER;
  h.units = int32_t(loadle32(header));
  h.count = int32_t(loadle32(header + 4));
  if (h.units <= 0 || h.units >= MAXANGLES) return BADHEADER;

  // Every point record takes at least one bit.
  const int64_t streambits = (size - HEADERBYTES) * 8;
  if (h.count < 0 || h.count > streambits) return BADTABLES;
  resetbits(b, streambits);
  int32_t dims[4];
  for (int32_t& d : dims) {
    d = int32_t(getbits(b, DIMBITS));
    if (d > MAXDIM) return BADTABLES;
  }
  int32_t len[NSYMBOLS] = {};
  for (int32_t k = 0; k < 2; k++) {
    const int32_t cols = dims[2 * k], rows = dims[2 * k + 1];
    // Columns are longitude classes and rows latitude classes; table 1 holds the symbols that
    // start a string, from 1024 on.
    for (int32_t r = 0; r < rows; r++)
      for (int32_t c = 0; c < cols; c++) len[k * STARTSYMBOL + r * TABLEROW + c] = int32_t(getbits(b, LENBITS));
  }
  // One test here covers every dimension and code length read above.
  if (bitsconsumed(b) > b.limit) return BADTABLES;
  return makedecoder(t, len, NSYMBOLS) ? STARTED : BADTABLES;
}
