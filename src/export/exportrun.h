// The export tool's run: map files to GeoJSON, SVG, text or a GDAL format.
#pragma once

// Runs one export with the command line's arguments and returns the exit
// status: 0 when the output was written (and for --help and --version), 1
// when it was not (an input that cannot be opened or is rejected, an output
// that cannot be written), 2 for the usage text, an output name of no known
// kind, or several inputs for a form that takes one.
int exportmain(int argc, char** argv);

// The help text for --help and -h.
extern const char* const EXPORTHELP;

// The kinds of output, by the output name's ending in any case: .geojson,
// .svg, .html, .txt, or one that a GDAL driver writes (where GDAL is built
// in); OUTNONE for any other name.
enum outkind { OUTNONE, OUTGEOJSON, OUTSVG, OUTHTML, OUTTEXT, OUTGDAL };
outkind outputkind(const char* name);
