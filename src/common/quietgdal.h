// For the parts built with GDAL only (the importer and the export's GDAL
// forms): while one lives, GDAL's drivers are registered and its own
// messages are kept from the console; a run reports GDAL's last message in
// its own line when it fails.
#pragma once

#include <cpl_error.h>
#include <gdal.h>

struct quietgdal {
  quietgdal() {
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
  }
  ~quietgdal() { CPLPopErrorHandler(); }
  quietgdal(const quietgdal&) = delete;
  quietgdal& operator=(const quietgdal&) = delete;
};
