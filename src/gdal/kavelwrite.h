// Writing KAVEL files through GDAL: what the driver's Create does.
#pragma once

class GDALDataset;

// The creation options, as GDAL's option list XML.
extern const char* const KAVELCREATIONOPTIONS;

// A dataset whose layers take any features; when it is closed, their lines
// and polygon rings become the KAVEL file at path, exactly as quarlen-import
// followed by quarlen with the same settings would write it. Gives null,
// with a CPLError naming the option, for an option value that is not
// allowed; nothing is written then.
GDALDataset* kavelcreate(const char* path, char** options);
