// Directory search: the files of one folder whose names match a pattern.
#pragma once

#include <string>
#include <vector>

// True when name matches pattern: "*" stands for any run of bytes, "?" for
// any one byte. ASCII letters match without regard to case; every other
// byte, 0x80 and up included, only matches itself.
bool wildmatch(const char* pattern, const char* name);

// The order of the names one search finds: by name with ASCII letters
// lower-cased, and where that ties, by plain bytes.
bool namebefore(const std::string& a, const std::string& b);

// Fills found with the names (without the folder) of the entries of folder
// that match pattern, are not hidden (a leading ".") and are regular files
// or links to them, in namebefore order. folder is "" for the current
// folder, or a path ending in "/", used as written. Returns false, with
// found empty and errno telling why, when the folder cannot be opened.
bool dirsearch(const std::string& folder, const char* pattern, std::vector<std::string>& found);
