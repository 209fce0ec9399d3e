# What `cmake --install` puts where. The programs and their man pages; the
# KAVEL library, static and shared, with its headers, a CMake package
# (find_package(Quarlen) gives Quarlen::quarlen) and a pkg-config file; and
# the Python module, which loads the installed shared library.
#
# Everything installed is relocatable: the CMake package and quarlen.pc find
# the prefix from their own place, and the Python module finds the library
# from its own folder, so `cmake --install build --prefix DIR` and DESTDIR
# staging give working files wherever they land.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUARLEN_PYTHON_DIR "lib/python3/dist-packages" CACHE PATH
    "Where the Python module quarlen goes, relative to the prefix or absolute")
set(QUARLEN_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Quarlen")
set(QUARLEN_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# Each program with its page, where it is built (quarlen-import only with
# GDAL).
foreach(program quarlen quarlen-export quarlen-import)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES docs/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

set_target_properties(quarlen_shared PROPERTIES EXPORT_NAME quarlen)
set_target_properties(quarlen_static PROPERTIES EXPORT_NAME quarlen_static)
install(TARGETS quarlen_shared quarlen_static EXPORT QuarlenTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/quarlen DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT QuarlenTargets NAMESPACE Quarlen:: DESTINATION ${QUARLEN_CMAKE_DIR})
configure_package_config_file(cmake/QuarlenConfig.cmake.in ${PROJECT_BINARY_DIR}/QuarlenConfig.cmake
                              INSTALL_DESTINATION ${QUARLEN_CMAKE_DIR})
# The interface holds within a minor version before 1.0 and within a major
# one after (as the SOVERSION says).
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(quarlen_compatibility SameMinorVersion)
else()
  set(quarlen_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarlenConfigVersion.cmake
                                 COMPATIBILITY ${quarlen_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/QuarlenConfig.cmake ${PROJECT_BINARY_DIR}/QuarlenConfigVersion.cmake
        DESTINATION ${QUARLEN_CMAKE_DIR})

# quarlen.pc names its folders from its own place where the folders are
# relative to the prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUARLEN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QUARLEN_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QUARLEN_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH toprefix "/p/${QUARLEN_PKGCONFIG_DIR}" "/p")
  set(QUARLEN_PC_PREFIX "\${pcfiledir}/${toprefix}")
  set(QUARLEN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QUARLEN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/quarlen.pc.in ${PROJECT_BINARY_DIR}/quarlen.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarlen.pc DESTINATION ${QUARLEN_PKGCONFIG_DIR})

# The Python module and, beside it, where the library is from there.
set(libname "$<TARGET_SONAME_FILE_NAME:quarlen_shared>")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${QUARLEN_PYTHON_DIR}")
  set(QUARLEN_PY_TO_LIBRARY "${CMAKE_INSTALL_FULL_LIBDIR}/${libname}")
else()
  file(RELATIVE_PATH tolib "/p/${QUARLEN_PYTHON_DIR}/quarlen" "/p/${CMAKE_INSTALL_LIBDIR}/${libname}")
  set(QUARLEN_PY_TO_LIBRARY "${tolib}")
endif()
configure_file(cmake/installed.py.in ${PROJECT_BINARY_DIR}/python/installed.py.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/python/_installed.py
     INPUT ${PROJECT_BINARY_DIR}/python/installed.py.in)
install(FILES python/quarlen/__init__.py ${PROJECT_BINARY_DIR}/python/_installed.py
        DESTINATION ${QUARLEN_PYTHON_DIR}/quarlen)
