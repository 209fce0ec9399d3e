// The strings written through GDAL, in any vector format that one of its
// drivers creates (.gpkg, .shp, .fgb, ...): where GDAL is not built in,
// no name is taken for such a form.
#pragma once

#include "export/degrees.h"

// True where GDAL is built in.
bool gdalforms();

// True when a GDAL driver creates files of the name's ending.
bool gdalformfor(const char* name);

// Writes the joined strings of ll as one layer of LineString and
// MultiLineString features in EPSG:4326 (longitude first), with the fields
// index and points, at exactly the positions of the GeoJSON form. The files
// are made in a temporary folder beside the named file and take their names
// only once complete. False when they could not be written.
bool writegdalform(const char* name, const angleunit& u);
