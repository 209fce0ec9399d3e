# Installs the Python module, run by `cmake --install` (cmake/install.cmake
# sets QUARLEN_SOURCE_DIR, QUARLEN_PYTHON, QUARLEN_PYTHON_DIR, QUARLEN_LIBDIR
# and QUARLEN_SONAME). The folder: QUARLEN_PYTHON_DIR when set, else the
# first folder of the prefix's Python's search path that lies under the
# prefix's lib folder, else lib/pythonX.Y/site-packages; for a folder that
# this Python does not search, the install says how to add it.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(python "${QUARLEN_PYTHON}")
if(EXISTS "${prefix}/bin/python3")
  set(python "${prefix}/bin/python3")
endif()
set(searched "")
if(python)
  execute_process(COMMAND "${python}" -c "import sys; print(';'.join(p for p in sys.path if p))"
                  OUTPUT_VARIABLE searched OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE r ERROR_QUIET)
  if(NOT r EQUAL 0)
    set(searched "")
  endif()
endif()

set(dir "${QUARLEN_PYTHON_DIR}")
if(dir AND NOT IS_ABSOLUTE "${dir}")
  set(dir "${prefix}/${dir}")
endif()
if(NOT dir)
  foreach(p IN LISTS searched)
    string(FIND "${p}/" "${prefix}/lib" at)
    if(at EQUAL 0 AND p MATCHES "(site|dist)-packages$")
      set(dir "${p}")
      break()
    endif()
  endforeach()
endif()
if(NOT dir)
  set(version "3")
  if(python)
    execute_process(COMMAND "${python}" -c "import sys; print('%d.%d' % sys.version_info[:2])"
                    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(dir "${prefix}/lib/python${version}/site-packages")
endif()

# Where the library is from the module's folder: relative within the
# prefix, so that the prefix can be moved.
if(IS_ABSOLUTE "${QUARLEN_LIBDIR}")
  set(libdir "${QUARLEN_LIBDIR}")
else()
  set(libdir "${prefix}/${QUARLEN_LIBDIR}")
endif()
string(FIND "${dir}/" "${prefix}/" inprefix)
if(inprefix EQUAL 0)
  file(RELATIVE_PATH library "${dir}/quarlen" "${libdir}/${QUARLEN_SONAME}")
else()
  set(library "${libdir}/${QUARLEN_SONAME}")
endif()
# file(INSTALL) puts DESTDIR in front itself; file(WRITE) does not.
set(record "$ENV{DESTDIR}${dir}/quarlen/_installed.py")
file(INSTALL "${QUARLEN_SOURCE_DIR}/python/quarlen/__init__.py" "${QUARLEN_SOURCE_DIR}/python/quarlen/py.typed"
     DESTINATION "${dir}/quarlen")
message(STATUS "Installing: ${record}")
file(WRITE "${record}"
     "# Written when the module was installed: where the library went, from the\n"
     "# folder of this file (or absolute).\n"
     "LIBRARY = \"${library}\"\n")

list(FIND searched "${dir}" found)
if(found LESS 0)
  message(STATUS "The Python module quarlen went to ${dir}, which ${python} does not search: "
                 "to use it, add that folder to PYTHONPATH (export PYTHONPATH=${dir}), or put its name "
                 "into a .pth file in a folder that Python searches")
endif()
