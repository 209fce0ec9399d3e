// The strings as plain text, for diffing and scripts.
#pragma once

// Writes one line per joined string of ll: the point count, then each
// point as lon,lat in the file's own units, as the reader gave them, all
// separated by single spaces. False when the file could not be written.
bool writetextform(const char* name);
