// C++ over the KAVEL library (quarlen.h): readers and writers that release
// themselves, whole strings as vectors, and errors as exceptions that carry
// the library's status and message. C++17 or later.
#ifndef QUARLEN_QUARLEN_HPP
#define QUARLEN_QUARLEN_HPP

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarlen/quarlen.h"

namespace quarlen {

class error : public std::runtime_error {
public:
  explicit error(const quarlen_error& e) : std::runtime_error(e.message), code(e.code), sys_errno(e.sys_errno) {}
  error(quarlen_status status, const std::string& message) : std::runtime_error(message), code(status) {}
  quarlen_status code;
  int sys_errno = 0; // the system's errno behind a QUARLEN_ERR_IO, else 0
};

namespace detail {
inline quarlen_status check(quarlen_status status, const quarlen_error& e) {
  if (status < 0) throw error(e);
  return status;
}
} // namespace detail

// One string: longitudes and latitudes in the file's units.
struct line {
  std::vector<int32_t> lon, lat;
};

class reader {
public:
  static reader open(const std::string& path) {
    quarlen_reader* r = nullptr;
    quarlen_error e = QUARLEN_ERROR_INIT;
    detail::check(quarlen_reader_open_file(path.c_str(), &r, &e), e);
    return reader(r);
  }
  // The bytes must outlive the reader.
  static reader memory(const void* data, size_t size) {
    quarlen_reader* r = nullptr;
    quarlen_error e = QUARLEN_ERROR_INIT;
    detail::check(quarlen_reader_open_memory(data, size, &r, &e), e);
    return reader(r);
  }
  int32_t units() const { return quarlen_reader_units(r_.get()); }
  int64_t point_count() const { return quarlen_reader_point_count(r_.get()); }
  // The next string, whole, into s; false when every string has been given.
  bool next(line& s) {
    s.lon.clear();
    s.lat.clear();
    int32_t lon[4096], lat[4096];
    for (;;) {
      size_t n = 0;
      int more = 0;
      quarlen_error e = QUARLEN_ERROR_INIT;
      if (detail::check(quarlen_reader_next_string(r_.get(), lon, lat, 4096, &n, &more, &e), e) == QUARLEN_END) return false;
      s.lon.insert(s.lon.end(), lon, lon + n);
      s.lat.insert(s.lat.end(), lat, lat + n);
      if (!more) return true;
    }
  }
  quarlen_reader* get() const { return r_.get(); }

private:
  explicit reader(quarlen_reader* r) : r_(r, quarlen_reader_close) {}
  std::unique_ptr<quarlen_reader, void (*)(quarlen_reader*)> r_;
};

class writer {
public:
  explicit writer(int32_t units) : w_(nullptr, quarlen_writer_free) {
    quarlen_writer* w = nullptr;
    quarlen_error e = QUARLEN_ERROR_INIT;
    detail::check(quarlen_writer_new(units, &w, &e), e);
    w_.reset(w);
  }
  // A line whose two arrays differ in length is refused (QUARLEN_ERR_ARGUMENT).
  void add(const line& s) {
    if (s.lon.size() != s.lat.size())
      throw error(QUARLEN_ERR_ARGUMENT, "a line of " + std::to_string(s.lon.size()) + " longitudes and " +
                                            std::to_string(s.lat.size()) + " latitudes");
    add(s.lon.data(), s.lat.data(), s.lon.size());
  }
  void add(const int32_t* lon, const int32_t* lat, size_t n) {
    quarlen_error e = QUARLEN_ERROR_INIT;
    detail::check(quarlen_writer_add(w_.get(), lon, lat, n, &e), e);
  }
  void save(const std::string& path) {
    quarlen_error e = QUARLEN_ERROR_INIT;
    detail::check(quarlen_writer_save(w_.get(), path.c_str(), &e), e);
  }
  std::vector<uint8_t> bytes() {
    void* data = nullptr;
    size_t size = 0;
    quarlen_error e = QUARLEN_ERROR_INIT;
    detail::check(quarlen_writer_bytes(w_.get(), &data, &size, &e), e);
    std::unique_ptr<void, void (*)(void*)> own(data, quarlen_free);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
  }
  quarlen_writer* get() const { return w_.get(); }

private:
  std::unique_ptr<quarlen_writer, void (*)(quarlen_writer*)> w_;
};

} // namespace quarlen

#endif
