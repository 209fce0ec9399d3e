// The strings written through GDAL, in any vector format that one of its
// drivers creates (.gpkg, .shp, .fgb, ...): where GDAL is not built in,
// no name is taken for such a form.
#pragma once

#include <string>
#include <vector>

#include "export/degrees.h"

// True where GDAL is built in.
bool gdalforms();

// True when a GDAL driver creates files of the name's ending.
bool gdalformfor(const char* name);

// Before anything is read: true, with the line printed, when writing the
// form of this name would replace one of the inputs (MapInfo's .dat beside
// a .tab, say), or when the form cannot be written here at all.
bool gdalformrefused(const char* name, const std::vector<std::string>& inputs);

// Writes the joined strings of ll as one layer of LineString and
// MultiLineString features in EPSG:4326 (longitude first), with the fields
// index and points, at exactly the positions of the GeoJSON form.
//
// A form may be several files (a Shapefile's .shp, .shx, .dbf, ...). They
// are made in a temporary folder beside the named file; once the new set
// is complete, it replaces the earlier set of files of that name (with the
// side files that the new set lacks, such as a stale .qix index) in one
// step. False, with the line printed, when the set could not be written:
// then the earlier set is as it was and nothing else is left. A SIGINT,
// SIGTERM, SIGHUP or SIGQUIT that comes meanwhile ends the process at once,
// leaving the earlier set and nothing else (or, once the sets have changed
// places, the new one).
bool writegdalform(const char* name, const angleunit& u, const std::vector<std::string>& inputs);
