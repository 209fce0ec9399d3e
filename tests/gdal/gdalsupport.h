// The KAVEL driver in tests: loaded into the test process from the build's
// plugin, and GDAL's own programs run with the build folder on their plugin
// path.
#pragma once

#include <string>
#include <vector>

#include "support/runner.h"

class GDALDataset;

// Registers GDAL's drivers with the build's plugin among them (once).
void loadkavel();

// Opens a file read-only as vector data, or null.
GDALDataset* openvector(const std::string& name);

// Runs one of GDAL's programs (ogrinfo, ogr2ogr) with GDAL_DRIVER_PATH
// naming the build folder; out holds its standard output and error.
runresult gdaltool(const std::string& program, const std::vector<std::string>& args);

// A KAVEL file's strings in its own units, as quarlen-export's text form
// writes them: one line per string, the point count, then lon,lat pairs.
std::vector<std::vector<std::pair<long, long>>> readtextform(const std::string& name);

// Translates src into dst as ogr2ogr does with the options args (-f and
// the rest); false when GDAL fails, also when closing the output fails,
// which is when the KAVEL driver converts.
bool translate(const std::string& src, const std::string& dst, std::vector<const char*> args);

// The folder of the plugin, for GDAL_DRIVER_PATH.
extern const char* const PLUGINDIR;
