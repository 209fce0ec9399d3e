// Built where GDAL is not: the export has only its own forms.
#include "export/gdalform.h"

bool gdalforms() { return false; }

bool gdalformfor(const char*) { return false; }

bool gdalformrefused(const char*, const std::vector<std::string>&) { return false; }

bool writegdalform(const char*, const angleunit&, const std::vector<std::string>&) { return false; }
