# The GDAL driver KAVEL as the plugin gdal_KAVEL.so (included from the top
# CMakeLists.txt where GDAL is found, so that the targets' source lists
# read the same here).
#
# A plugin is loaded into any program that uses GDAL, so everything in it is
# compiled position-independent with only GDALRegister_KAVEL visible: the
# library's objects as they are, and the tool's, the importer's and the
# export's sources once more (their own targets are built for executables,
# and their globals must not meet anything else in the host process).
include(GNUInstallDirs)
get_target_property(core_sources quarlencore SOURCES)
get_target_property(cbd_sources quarlencbdwriter SOURCES)
get_target_property(arcs_sources quarlenarcs SOURCES)
get_target_property(import_sources quarlenimport SOURCES)
add_library(gdal_KAVEL MODULE
  src/gdal/kaveldriver.cpp
  src/gdal/kavelread.cpp
  src/gdal/kavelwrite.cpp
  ${core_sources}
  ${cbd_sources}
  ${arcs_sources}
  ${import_sources}
  src/export/degrees.cpp
  src/export/antimeridian.cpp
  $<TARGET_OBJECTS:quarlenkavel>
)
set_target_properties(gdal_KAVEL PROPERTIES
  PREFIX "" OUTPUT_NAME gdal_KAVEL
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_include_directories(gdal_KAVEL PRIVATE src include)
target_link_libraries(gdal_KAVEL PRIVATE GDAL::GDAL)
# Only the entry point is seen from outside, not the library's functions.
target_link_options(gdal_KAVEL PRIVATE -Wl,-z,defs -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/src/gdal/exports.map)
set_property(TARGET gdal_KAVEL APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gdal/exports.map)

# Installed where GDAL looks for plugins in that prefix: GDAL's own plugin
# folder is gdalplugins in its library folder (Debian's GDAL looks in
# /usr/lib/<multiarch>/gdalplugins), so the default is the same folder
# relative to the prefix, lib/<multiarch>/gdalplugins, whatever prefix the
# build was configured for.
get_target_property(gdal_library GDAL::GDAL LOCATION)
get_filename_component(gdal_libdir "${gdal_library}" DIRECTORY)
if(gdal_libdir MATCHES "/(lib(64)?(/[^/]+)?)$")
  set(gdal_plugin_default "${CMAKE_MATCH_1}/gdalplugins")
else()
  set(gdal_plugin_default "${CMAKE_INSTALL_LIBDIR}/gdalplugins")
endif()
set(QUARLEN_GDAL_PLUGIN_DIR "${gdal_plugin_default}" CACHE PATH
    "Where gdal_KAVEL.so goes, relative to the prefix or absolute")
install(TARGETS gdal_KAVEL LIBRARY DESTINATION ${QUARLEN_GDAL_PLUGIN_DIR})
# For the install test (tests/gdal/installed).
file(WRITE ${PROJECT_BINARY_DIR}/gdalplugin.txt "plugindir = ${QUARLEN_GDAL_PLUGIN_DIR}\n")
