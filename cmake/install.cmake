# What `cmake --install` puts where. The programs and their man pages; the
# KAVEL library, static and shared, with its headers, a CMake package
# (find_package(Quarlen) gives Quarlen::quarlen) and a pkg-config file; and
# the Python module, which loads the installed shared library.
#
# Everything installed is relocatable: the CMake package and quarlen.pc find
# the prefix from their own place, the programs their libraries through an
# rpath relative to their own folder, and the Python module the library
# from its own folder, so `cmake --install build --prefix DIR` and DESTDIR
# staging give working files wherever they land. A program built on the
# CMake package gets the library's full path from the imported target (and
# CMake's rpath in its build); one built with pkg-config gets an rpath to
# the prefix's libdir from quarlen.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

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
install(FILES docs/man/quarlen.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# Programs that find the shared libraries of this prefix from their own
# place, wherever the prefix lands. (The programs have the KAVEL library
# linked in; the rpath serves what links the shared one.)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quarlen_rpath "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH tolibdir "/p/${CMAKE_INSTALL_BINDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
  set(quarlen_rpath "$ORIGIN/${tolibdir}")
endif()
foreach(program quarlen quarlen-export quarlen-import)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "${quarlen_rpath}")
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

# The Python module, with a record of where the library is from its folder
# (cmake/pythoninstall.cmake, run at install time, as the prefix may be
# given only then). It goes where the prefix's Python looks (the prefix's
# own bin/python3, else the Python found here): for /usr/local on Debian
# lib/python3.X/dist-packages, for /usr lib/python3/dist-packages. For a
# prefix that Python does not search, the install says where the module
# went and how to add it.
find_package(Python3 COMPONENTS Interpreter)
if(EXISTS /usr/bin/python3)
  set(quarlen_python /usr/bin/python3)
elseif(Python3_Interpreter_FOUND)
  set(quarlen_python "${Python3_EXECUTABLE}")
else()
  set(quarlen_python "")
endif()
set(QUARLEN_PYTHON "${quarlen_python}" CACHE FILEPATH "The Python whose search path picks the module's folder")
set(QUARLEN_PYTHON_DIR "" CACHE PATH
    "Where the Python module quarlen goes, relative to the prefix or absolute (empty: where the prefix's Python looks)")
install(CODE "
  set(QUARLEN_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(QUARLEN_PYTHON \"${QUARLEN_PYTHON}\")
  set(QUARLEN_PYTHON_DIR \"${QUARLEN_PYTHON_DIR}\")
  set(QUARLEN_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QUARLEN_SONAME \"$<TARGET_SONAME_FILE_NAME:quarlen_shared>\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/pythoninstall.cmake\")
")
