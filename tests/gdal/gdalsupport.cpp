/*
 * Drives GDAL in two places: inside the test process, where loadkavel has to run before openvector
 * or translate can find the driver, and in child processes, which gdaltool points at the same
 * plugin folder through their environment.
 */
#include "gdal/gdalsupport.h"

#include <cpl_error.h>
#include <cstdlib>
#include <gdal_utils.h>
#include <fstream>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <sstream>

const char* const PLUGINDIR = QUARLEN_GDAL_PLUGIN_DIR;

void loadkavel() {
  // The static initialiser runs once per process. The path has to be set before GDALAllRegister,
  // which is when GDAL looks for plugins.
  static bool loaded = [] {
    setenv("GDAL_DRIVER_PATH", PLUGINDIR, 1);
    GDALAllRegister();
    return GDALGetDriverByName("KAVEL") != nullptr;
  }();
  ASSERT_TRUE(loaded) << "no driver KAVEL in " << PLUGINDIR;
}

GDALDataset* openvector(const std::string& name) {
  return GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
}

runresult gdaltool(const std::string& program, const std::vector<std::string>& args) {
  // The shell gets program as $0 and args as $@, so none of them is parsed as shell text.
  std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" 2>&1", program};
  all.insert(all.end(), args.begin(), args.end());
  return runwithenv("/bin/sh", {std::string("GDAL_DRIVER_PATH=") + PLUGINDIR}, all);
}

std::vector<std::vector<std::pair<long, long>>> readtextform(const std::string& name) {
  std::vector<std::vector<std::pair<long, long>>> strings;
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    long n;
    s >> n;
    std::vector<std::pair<long, long>> pts;
    for (long i = 0; i < n; i++) {
      long lon, lat;
      char comma;
      s >> lon >> comma >> lat;
      pts.push_back({lon, lat});
    }
    strings.push_back(std::move(pts));
  }
  return strings;
}

bool translate(const std::string& src, const std::string& dst, std::vector<const char*> args) {
  args.push_back(nullptr);
  GDALVectorTranslateOptions* o = GDALVectorTranslateOptionsNew(const_cast<char**>(args.data()), nullptr);
  GDALDatasetH in = GDALOpenEx(src.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  GDALDatasetH out = in ? GDALVectorTranslate(dst.c_str(), nullptr, 1, &in, o, nullptr) : nullptr;
  GDALVectorTranslateOptionsFree(o);
  bool ok = out != nullptr;
  if (out) {
    // Clears what the translation left behind, so that only an error raised while closing turns
    // the result false; a warning does not.
    CPLErrorReset();
    GDALClose(out);
    ok = CPLGetLastErrorType() < CE_Failure;
  }
  if (in) GDALClose(in);
  return ok;
}
