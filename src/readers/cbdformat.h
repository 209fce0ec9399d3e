// The CBD format: where each field lies in a file. Both versions, old
// (20-byte header, arc-seconds) and new (52-byte header, shifted units and
// biases), in either byte order; the reader tells the four apart by the
// first four bytes alone.
#pragma once

#include <cstdint>

// The layout (offsets in bytes, every field in the file's byte order):
//
//   header (old version 20 bytes, new version 52)
//       0  int32   version word: CBDOLD or CBDNEW, as read little-endian
//       4  uint32  directory offset
//       8  int32   record count (0 or less: no line record)
//      12  ...     reserved, up to the old header's end at 20
//      20  ...     new version only: reserved, up to 40
//      40  int32   new version only: unit shift e, lonunits = 1296000 x 2^e
//      44  int32   new version only: latitude bias (before the longitude)
//      48  int32   new version only: longitude bias
//   directory entry i, at directory offset + 28 i
//       0  ...     not used, up to 20
//      20  uint32  data offset of the line record
//      24  ...     not used, up to the entry's end at 28
//   point data of a line record, at its data offset
//       0  int32   first longitude (the longitude bias is added)
//       4  int32   first latitude (the latitude bias is added)
//       8  ...     not used
//      12  int16   delta count (0 or less: the first point alone)
//      14  ...     not used, up to 16
//      16  uint16  the deltas: one word each (short) or four (long)
//
// Offsets are unsigned: a file over 2 GiB is read like any other.

// Version words, as the file's first four bytes read little-endian.
constexpr uint32_t CBDOLD = 0x20770002;
constexpr uint32_t CBDNEW = 0x20770033;
constexpr uint32_t CBDOLDBE = 0x02007720; // the same, big-endian
constexpr uint32_t CBDNEWBE = 0x33007720;

// The fields of the layout above.
constexpr int32_t CBDOLDHEADER = 20;
constexpr int32_t CBDNEWHEADER = 52;
constexpr int32_t CBDDIRECTORY = 4;
constexpr int32_t CBDRECORDS = 8;
constexpr int32_t CBDUNITSHIFT = 40;
constexpr int32_t CBDLATBIAS = 44;
constexpr int32_t CBDLONBIAS = 48;
constexpr int32_t CBDENTRY = 28;
constexpr int32_t CBDENTRYDATA = 20;
constexpr int32_t CBDRECORDHEAD = 16;
constexpr int32_t CBDFIRSTLON = 0;
constexpr int32_t CBDFIRSTLAT = 4;
constexpr int32_t CBDDELTAS = 12;
constexpr int32_t CBDSHORTDELTA = 2; // bytes of a short delta
constexpr int32_t CBDLONGDELTA = 8;  // bytes of a long delta

// Units per turn of an old file, and the base of a new file's: arc-seconds.
constexpr double CBDARCSECONDS = 1296000.0;
