/*
 * Walks strfirst and ll through the buffered writer, so endjoin must have filled strfirst
 * beforehand.
 */
#include "export/textform.h"

#include <cstdio>

#include "common/stores.h"
#include "export/joinstrings.h"
#include "export/textout.h"

bool writetextform(const char* name) {
  textout t;
  if (!textopen(t, name)) return false;
  char num[64];
  for (int32_t s = 0; s < numstrings(); s++) {
    const int32_t first = strfirst[size_t(s)], end = strfirst[size_t(s) + 1];
    // snprintf fills num and returns its length before put copies those bytes.
    put(t, num, size_t(snprintf(num, sizeof num, "%ld", long(end - first))));
    for (int32_t i = first; i < end; i++)
      put(t, num, size_t(snprintf(num, sizeof num, " %ld,%ld", long(ll[i].lon), long(ll[i].lat))));
    put(t, "\n", 1);
  }
  return textclose(t);
}
