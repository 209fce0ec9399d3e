// The strings as a GeoJSON FeatureCollection.
#pragma once

#include "export/degrees.h"

// Writes the joined strings of ll to the named file: one Feature per
// string: a LineString (of two equal positions for a one-point string), or
// a MultiLineString where the string crosses the antimeridian. False when the
// file could not be written.
bool writegeojson(const char* name, const angleunit& u);
