// Reading a vector source through GDAL into CBD records.
#pragma once

#include <cstdint>

#include "import/arcs.h"
#include "import/cbdwriter.h"
#include "import/importargs.h"

struct importstats {
  long layers = 0, features = 0, strings = 0, points = 0;
  long skippedpoints = 0; // Point and MultiPoint parts
  long skippedempty = 0;  // empty geometries and features without one
  long skippedother = 0;  // geometries that are neither lines nor surfaces
};

// Reads the chosen layers of the source and adds every line and ring to w,
// one string each, or, given a graph, to the graph. Ends the run with
// status 1 and one line on a source that cannot be opened (or that is, or
// has beside it, a file of its stem that is no regular file or folder), a
// missing layer, a rejected filter, a CRS that cannot be brought to WGS 84
// longitude/latitude, a latitude beyond the poles, or a point that does not
// fit.
void readsource(const importoptions& o, cbdwriter& w, importstats& st, arcgraph* arcs = nullptr);

// The same on a dataset already open (o.source names it in the lines).
class GDALDataset;
void readdataset(const importoptions& o, GDALDataset* ds, cbdwriter& w, importstats& st, arcgraph* arcs = nullptr);
