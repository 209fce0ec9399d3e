// Tests on file names that every program of the project makes the same way.
#pragma once

#include <string>

// True when name ends in ending, ASCII letters compared without regard to
// case.
bool endsin(const char* name, const char* ending);

// True when the name ends in ".CBD", in any case: such a file is read as a
// CBD file, every other one as a KAVEL file.
inline bool iscbdname(const char* name) { return endsin(name, ".cbd"); }

// Why a file of this mode is no input: a folder (the system's text for
// EISDIR) or anything else that is not a regular file; NULL for a regular
// file.
const char* whynotinput(unsigned mode);

// " (listed in LIST)" after a name that came from the list file LIST, ""
// when list is NULL: the names in the programs' lines say where they came
// from alike.
std::string listedin(const char* list);

// True when the two names are the same text or name the same existing file
// (the same device and inode: "./x.txt" and "x.txt", a link and its file).
bool samefile(const char* a, const char* b);
