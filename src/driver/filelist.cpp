// The input file list from the infile arguments. A plain name of an
// existing file is that file, stored as given; every other name and pattern
// goes through the directory search, so that names are stored as spelled on
// disk and in a fixed order. What the user named outright must be there (a
// map without it would look complete); what a pattern finds may be nothing,
// and the line that says so lets the run go on. Each line about an item of
// a list file names the list, since the user may not know which list held
// it.
#include "driver/filelist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/messages.h"
#include "common/names.h"
#include "common/stores.h"
#include "driver/dirsearch.h"

// Where the patterns of one infile argument come from, for the lines
// about them.
struct patternsource {
  const char* list;    // the list file that names them, or nullptr
  const char* outfile; // the output file, or nullptr
};

const char* filelistof[MAXFILES];

static void storename(const std::string& name, const patternsource& src) {
  if (numfiles >= MAXFILES) {
    say("FATAL ERROR: TOO MANY FILES SELECTED! (MAX is %d)\n", MAXFILES);
    endrun(EXIT_FAILED);
  }
  filelistof[numfiles] = src.list;
  filenames[numfiles++] = name;
}

// Why a plain name found nothing: the folder could not be searched, the
// name does not exist, or it is there but not a file the list takes.
static const char* whynotfound(const std::string& path, bool searched, int searcherr) {
  if (!searched) return strerror(searcherr);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return strerror(errno);
  if (const char* why = whynotinput(st.st_mode)) return why;
  return "a hidden file is never read";
}

// True when a plain name (no wildcard) is an existing entry as given,
// without any search: then it is that file and no other, whatever else
// the folder holds under the same name in another case.
static bool existsasgiven(const char* name) {
  if (strpbrk(name, "*?")) return false;
  struct stat st;
  return lstat(name, &st) == 0;
}

static void addfiles(const char* pattern, const patternsource& src) {
  if (existsasgiven(pattern)) {
    const char* slash = strrchr(pattern, '/');
    const char* last = slash ? slash + 1 : pattern;
    struct stat st;
    const char* why = stat(pattern, &st) != 0 ? strerror(errno) : whynotinput(st.st_mode);
    if (!why && last[0] == '.') why = "a hidden file is never read";
    if (why) {
      say("Can't load %s%s: %s\n", pattern, listedin(src.list).c_str(), why);
      endrun(EXIT_FAILED);
    }
    storename(pattern, src);
    return;
  }
  // Otherwise the name is looked for. Lists written on Windows separate
  // folders with "\": read it as "/", for the search and in the stored
  // name alike.
  std::string p = pattern;
  for (char& c : p)
    if (c == '\\') c = '/';
  const size_t cut = p.rfind('/');
  const std::string folder = cut == std::string::npos ? "" : p.substr(0, cut + 1);
  const std::string last = p.substr(folder.size());
  const bool wild = last.find_first_of("*?") != std::string::npos;

  // A plain name that is not there as given goes through the search as
  // well, so that it finds its file whatever the letter case and stores
  // the name as spelled on disk.
  std::vector<std::string> found;
  const bool searched = dirsearch(folder, last.c_str(), found);
  const int searcherr = errno;
  if (found.empty()) {
    if (!wild) {
      // The user named this file: going on would write a map without it.
      say("Can't load %s%s: %s\n", pattern, listedin(src.list).c_str(), whynotfound(p, searched, searcherr));
      endrun(EXIT_FAILED);
    }
    if (searched) say("No file matches %s%s\n", pattern, listedin(src.list).c_str());
    else
      say("Can't search %s for %s%s: %s\n", folder.empty() ? "./" : folder.c_str(), last.c_str(), listedin(src.list).c_str(),
          strerror(searcherr));
    return;
  }
  for (const std::string& name : found) {
    // Reading the output of an earlier run into the new one would grow
    // the map with every run.
    if (wild && src.outfile && samefile((folder + name).c_str(), src.outfile)) {
      say("Passing over %s%s: it is OUTFILE\n", (folder + name).c_str(), listedin(src.list).c_str());
      continue;
    }
    storename(folder + name, src);
  }
}

// Reads the whole file, however long. False with errno set when it cannot.
static bool readwhole(const char* name, std::string& bytes) {
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const int err = ferror(f) ? errno : 0; // e.g. a folder, which opens but cannot be read
  fclose(f);
  errno = err;
  return err == 0;
}

// Bytes 0x21 to 0x7F make up items; controls, space and 0x80 and up
// separate them.
static inline bool itembyte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x21 && u <= 0x7F;
}

void makefilelist(const char* infile, const char* outfile) {
  if (infile[0] != '@') {
    addfiles(infile, {nullptr, outfile});
    return;
  }
  const char* listname = infile + 1; // opened as given, not searched
  std::string bytes;
  if (!readwhole(listname, bytes)) {
    say("Can't load %s: %s\n", listname, strerror(errno));
    endrun(EXIT_FAILED);
  }
  // Items are patterns like any other; one starting with "@" is not read
  // as another list.
  const patternsource src{listname, outfile};
  bool any = false;
  size_t i = 0;
  while (i < bytes.size()) {
    while (i < bytes.size() && !itembyte(bytes[i])) i++;
    const size_t start = i;
    while (i < bytes.size() && itembyte(bytes[i])) i++;
    if (i > start) {
      addfiles(bytes.substr(start, i - start).c_str(), src);
      any = true;
    }
  }
  if (!any) say("No file is listed in %s\n", listname);
}
