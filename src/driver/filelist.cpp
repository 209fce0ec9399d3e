#include "driver/filelist.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/stores.h"
#include "driver/dirsearch.h"

static void storename(const std::string& name) {
  if (numfiles >= MAXFILES) {
    say("FATAL ERROR: TOO MANY FILES SELECTED! (MAX is %d)\n", MAXFILES);
    endrun(EXIT_FAILED);
  }
  filenames[numfiles++] = name;
}

void addfiles(const char* pattern) {
  // Lists written on Windows separate folders with "\": read it as "/",
  // for the search and in the stored name alike.
  std::string p = pattern;
  for (char& c : p)
    if (c == '\\') c = '/';
  const size_t cut = p.rfind('/');
  const std::string folder = cut == std::string::npos ? "" : p.substr(0, cut + 1);
  const std::string last = p.substr(folder.size());

  // A plain name goes through the search as well, so that it finds its
  // file whatever the letter case and stores the name as spelled on disk.
  std::vector<std::string> found;
  dirsearch(folder, last.c_str(), found);
  if (found.empty() && last.find_first_of("*?") == std::string::npos) {
    // The user named this file: going on would write a map without it.
    say("Can't load %s\n", pattern);
    endrun(EXIT_FAILED);
  }
  for (const std::string& name : found) storename(folder + name);
}

// Reads the whole file, however long.
static bool readwhole(const char* name, std::string& bytes) {
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool ok = !ferror(f); // e.g. a folder, which opens but cannot be read
  fclose(f);
  return ok;
}

// Bytes 0x21 to 0x7F make up items; controls, space and 0x80 and up
// separate them.
static inline bool itembyte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x21 && u <= 0x7F;
}

void makefilelist(const char* infile) {
  if (infile[0] != '@') {
    addfiles(infile);
    return;
  }
  const char* listname = infile + 1; // opened as given, not searched
  std::string bytes;
  if (!readwhole(listname, bytes)) {
    say("Can't load %s\n", listname);
    endrun(EXIT_FAILED);
  }
  // Items are patterns like any other; one starting with "@" is not read
  // as another list.
  size_t i = 0;
  while (i < bytes.size()) {
    while (i < bytes.size() && !itembyte(bytes[i])) i++;
    const size_t start = i;
    while (i < bytes.size() && itembyte(bytes[i])) i++;
    if (i > start) addfiles(bytes.substr(start, i - start).c_str());
  }
}
