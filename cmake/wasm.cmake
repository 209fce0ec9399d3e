# The JavaScript package's decoder (js/): the library's reader and the
# export's GeoJSON writer compiled to WebAssembly with clang for
# wasm32-wasi (Debian: clang, lld, wasi-libc, libclang-rt-14-dev-wasm32,
# libc++-14-dev-wasm32), then embedded as base64 in build/js/wasm.js by
# js/tools/embed.mjs (with Node). The package itself ships js/wasm.js, so
# that its users need no compiler; the test js_wasm_current checks that it
# is what this build makes.
#
# Built only where the compiler can link a C++ module for wasm32-wasi;
# otherwise QUARLEN_WASM is empty and the tests say why they skip.
set(QUARLEN_WASM "")
set(QUARLEN_WASM_JS "")
find_program(QUARLEN_WASM_CXX NAMES clang++-14 clang++)
find_program(QUARLEN_NODE NAMES node nodejs)

set(wasm_sources
  src/web/decodewasm.cpp
  src/web/webtext.cpp
  src/web/viewdegrees.cpp
  src/lib/reader.cpp
  src/lib/status.cpp
  src/readers/bitreader.cpp
  src/readers/decoder.cpp
  src/readers/kavelstream.cpp
  src/writer/codeorder.cpp
  src/common/sysio.cpp
  src/export/degrees.cpp
  src/export/antimeridian.cpp
  src/export/geojson.cpp
)
# No exceptions, no RTTI; the same floating-point rules as the native
# build. Bulk memory makes memcpy and memset single instructions (the bit
# reader's window refills are memcpy); with it clang takes thread-locals
# (errno) only in the local-exec model. outfile.h, which the text writers include, names sigset_t, which
# the WASI headers declare only with sys/select.h.
set(wasm_flags --target=wasm32-wasi -mbulk-memory -ftls-model=local-exec -std=c++20 -O2 -fno-exceptions -fno-rtti -ffp-contract=off -fno-fast-math
  -DNDEBUG -D_WASI_EMULATED_SIGNAL -include sys/select.h
  -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/include)
set(wasm_link --target=wasm32-wasi -mbulk-memory -mexec-model=reactor -Wl,--strip-all -Wl,--no-export-dynamic)

if(QUARLEN_WASM_CXX AND NOT QUARLEN_SANITIZE AND NOT QUARLEN_TSAN AND NOT QUARLEN_FUZZ)
  set(probe ${CMAKE_BINARY_DIR}/wasmprobe)
  file(MAKE_DIRECTORY ${probe})
  file(WRITE ${probe}/probe.cpp "#include <vector>\n#include <cstdio>\nstd::vector<int> v;\n"
    "extern \"C\" __attribute__((export_name(\"probe\"))) int probe(int n) { v.push_back(n); char b[32]; "
    "return snprintf(b, sizeof b, \"%.3f\", n / 7.0) + int(v.size()) + int((__int128(n) * n) / (n + 1)); }\n")
  execute_process(COMMAND ${QUARLEN_WASM_CXX} ${wasm_flags} ${wasm_link} probe.cpp -o probe.wasm
    WORKING_DIRECTORY ${probe} RESULT_VARIABLE wasm_ok OUTPUT_QUIET ERROR_VARIABLE wasm_err)
  if(wasm_ok EQUAL 0)
    set(QUARLEN_WASM ${CMAKE_BINARY_DIR}/js/quarlen.wasm)
  else()
    message(STATUS "clang can't build for wasm32-wasi (${wasm_err}): the JavaScript decoder is not built")
  endif()
endif()

if(QUARLEN_WASM)
  set(wasm_objects "")
  foreach(src ${wasm_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${CMAKE_BINARY_DIR}/js/obj/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${QUARLEN_WASM_CXX} ${wasm_flags} -MD -MF ${obj}.d -c ${PROJECT_SOURCE_DIR}/${src} -o ${obj}
      DEPENDS ${PROJECT_SOURCE_DIR}/${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${src} for WebAssembly"
      VERBATIM)
    list(APPEND wasm_objects ${obj})
  endforeach()
  add_custom_command(OUTPUT ${QUARLEN_WASM}
    COMMAND ${QUARLEN_WASM_CXX} ${wasm_link} ${wasm_objects} -o ${QUARLEN_WASM}
    DEPENDS ${wasm_objects}
    COMMENT "Linking the JavaScript package's decoder"
    VERBATIM)
  set(wasm_target_deps ${QUARLEN_WASM})
  if(QUARLEN_NODE)
    set(QUARLEN_WASM_JS ${CMAKE_BINARY_DIR}/js/wasm.js)
    add_custom_command(OUTPUT ${QUARLEN_WASM_JS}
      COMMAND ${QUARLEN_NODE} ${PROJECT_SOURCE_DIR}/js/tools/embed.mjs ${QUARLEN_WASM} ${QUARLEN_WASM_JS}
      DEPENDS ${QUARLEN_WASM} ${PROJECT_SOURCE_DIR}/js/tools/embed.mjs
      COMMENT "Embedding the decoder in wasm.js"
      VERBATIM)
    list(APPEND wasm_target_deps ${QUARLEN_WASM_JS})
  endif()
  add_custom_target(quarlenwasm ALL DEPENDS ${wasm_target_deps})
endif()
