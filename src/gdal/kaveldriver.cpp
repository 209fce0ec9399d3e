// The KAVEL vector driver for GDAL, built as the plugin gdal_KAVEL.so:
// GDAL loads it from its plugin folder, or from the folders that
// GDAL_DRIVER_PATH names, and calls GDALRegister_KAVEL.
#include <gdal_priv.h>

#include "gdal/kavelread.h"
#include "gdal/kavelwrite.h"

static GDALDataset* create(const char* path, int, int, int, GDALDataType, char** options) {
  return kavelcreate(path, options);
}

extern "C" __attribute__((visibility("default"))) void GDALRegister_KAVEL() {
  if (!GDAL_CHECK_VERSION("KAVEL driver")) return;
  if (GDALGetDriverByName("KAVEL") != nullptr) return;
  auto* d = new GDALDriver();
  d->SetDescription("KAVEL");
  d->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
  d->SetMetadataItem(GDAL_DMD_LONGNAME, "KAVEL .DAT map lines");
  d->SetMetadataItem(GDAL_DMD_EXTENSIONS, "dat DAT");
  d->SetMetadataItem(GDAL_DCAP_CREATE, "YES");
  d->SetMetadataItem(GDAL_DCAP_MULTIPLE_VECTOR_LAYERS, "YES");
  d->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST, KAVELCREATIONOPTIONS);
  d->SetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST, "<LayerCreationOptionList/>");
  d->SetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES,
                     "Integer Integer64 Real String Date Time DateTime Binary IntegerList Integer64List RealList "
                     "StringList");
  d->pfnIdentify = kavelidentify;
  d->pfnOpen = kavelopen;
  d->pfnCreate = create;
  GetGDALDriverManager()->RegisterDriver(d);
}
