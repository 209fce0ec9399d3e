# cmake -DBUILT=... -DCOMMITTED=... -P samefile.cmake: fails unless the two
# files hold the same bytes.
file(SHA256 ${BUILT} built)
file(SHA256 ${COMMITTED} committed)
if(NOT built STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} is not what this build makes from the sources; "
                      "after a change to the decoder or the GeoJSON writer: cp ${BUILT} ${COMMITTED}")
endif()
