// Files of the vector formats that quarlen-import reads, recognised when
// one is given where a map file belongs, so that the line turning it down
// can say what to do instead. Looked at only once a file has failed to
// read, from its name's ending and its first bytes.
#pragma once

#include <string>

// " (it looks like FORM: quarlen-import converts it to CBD)" when the file
// open on fd, named name, looks like GeoJSON, TopoJSON, a Shapefile, a
// GeoPackage or FlatGeobuf; "" otherwise.
std::string importhint(int fd, const char* name);
