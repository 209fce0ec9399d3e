#include "writer/bitwriter.h"

uint32_t bitacc = 0;
int32_t bitpending = 0;
uint8_t bitbytes[65536];
int32_t bitbytecount = 0;
static bytesink bitsink = nullptr;

void startbits(bytesink sink) {
  bitsink = sink;
  bitacc = 0;
  bitpending = 0;
  bitbytecount = 0;
}

void drainbits() {
  if (bitbytecount > 0) bitsink(bitbytes, bitbytecount);
  bitbytecount = 0;
}

void flushbits() {
  putbyte(uint8_t(bitacc));
  bitacc = 0;
  bitpending = 0;
  drainbits();
}

bitrun beginbitrun() {
  if (bitbytecount > int32_t(sizeof bitbytes) - BITRUNSLACK) drainbits();
  return {bitacc, bitpending, bitbytecount};
}

void endbitrun(bitrun r) {
  bitacc = uint32_t(r.acc);
  bitpending = r.pending;
  bitbytecount = r.count;
}
