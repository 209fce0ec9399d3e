// Reading KAVEL files through GDAL: what the driver's Identify and Open do.
#pragma once

class GDALDataset;
class GDALOpenInfo;

// True when the file's first bytes are a KAVEL header and code tables that
// the format allows: units per turn in range, a point count that the file's
// size can hold, table dimensions within the format's limits and code
// lengths that form a complete prefix code. Nothing else is looked at, and
// a file of any other format fails the first of these tests.
int kavelidentify(GDALOpenInfo* info);

// Opens a KAVEL file as a read-only dataset of one layer, or reports the
// reason with CPLError and gives null.
GDALDataset* kavelopen(GDALOpenInfo* info);
