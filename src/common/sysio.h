// Whole transfers on file descriptors. A read or write may move fewer bytes
// than asked, or be cut short by a signal before it moves any; these carry
// on until every byte is moved, the file ends, or a real error comes. Every
// system-level read and write of the program goes through them, so the
// retry on EINTR is written once.
#pragma once

#include <cstddef>
#include <cstdint>

// Each returns the bytes moved: n, or fewer when the file ended (reads) or
// an error stopped the transfer (errno tells which).
size_t readfull(int fd, void* buf, size_t n);
size_t preadfull(int fd, void* buf, size_t n, int64_t off);
size_t writefull(int fd, const void* buf, size_t n);
