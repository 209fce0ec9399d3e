// The importer on files that GDAL opens (built only with GDAL).
#pragma once

#include "fuzzcheck.h"

// The input's first byte chooses the container, the rest is its content:
// 0 GeoJSON, 1 a Shapefile (.shp, .shx and .dbf, each but the last after
// its 32-bit little-endian length), 2 a GeoPackage, 3 FlatGeobuf. The
// import must end with status 0 or 1; after 0 the CBD file it wrote must
// pass the CBD reader's check and be read, after 1 there must be one ERROR
// line and no output or temporary file.
checkresult checkimport(const uint8_t* data, size_t size);

// Seeds made with GDAL in each of the four containers: lines and a
// projected line in all four (the Shapefile's, without its .prj, has no
// CRS and is refused), polygons with holes and points in all but the
// Shapefile.
std::vector<seedinput> importseeds();
