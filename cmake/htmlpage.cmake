# cmake -DSOURCE=<tree> -DOUT=<file.cpp> -P htmlpage.cmake: the text of the
# web page that quarlen-export writes (src/export/htmlform.cpp), as two C++
# strings: the page (js/page/page.html) up to its maps, and after them.
# Its script is the package's code (js/wasm.js, js/index.js, their import
# and export words taken out) followed by the viewer (js/page/viewer.js),
# all in one function.
file(READ ${SOURCE}/js/page/page.html page)
file(READ ${SOURCE}/js/wasm.js wasm)
file(READ ${SOURCE}/js/index.js package)
file(READ ${SOURCE}/js/page/viewer.js viewer)
set(code "${wasm}\n${package}\n${viewer}")
string(REGEX REPLACE "(^|\n)import [^\n]*\n" "\\1" code "${code}")
string(REGEX REPLACE "(^|\n)export (function|const|let|class) " "\\1\\2 " code "${code}")
if(code MATCHES "(^|\n)(import|export) ")
  message(FATAL_ERROR "the page's script still holds an import or an export")
endif()
string(REPLACE "@CODE@" "${code}" page "${page}")
string(FIND "${page}" "@MAPS@" at)
if(at LESS 0)
  message(FATAL_ERROR "js/page/page.html has no @MAPS@")
endif()
string(SUBSTRING "${page}" 0 ${at} head)
math(EXPR after "${at} + 6")
string(SUBSTRING "${page}" ${after} -1 tail)
if(page MATCHES "\\)quarlenpage")
  message(FATAL_ERROR "the page holds the raw string's delimiter")
endif()
file(WRITE ${OUT}.new "// Made by cmake/htmlpage.cmake from js/: the web page around its maps.\n"
  "extern const char* const HTMLPAGEHEAD;\nextern const char* const HTMLPAGETAIL;\n"
  "const char* const HTMLPAGEHEAD = R\"quarlenpage(${head})quarlenpage\";\n"
  "const char* const HTMLPAGETAIL = R\"quarlenpage(${tail})quarlenpage\";\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
