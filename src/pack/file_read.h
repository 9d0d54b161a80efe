// Reading an input file whole or in pieces, retried on EINTR and on short
// counts.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zof {

using Bytes = std::vector<uint8_t>;

// What is said of a file whose size is not what the walk found, that grew
// while it was read, or that is not the file the walk saw (as tar warns that
// a file changed as it was read).
constexpr char kChangedMessage[] = "changed while packing";

// Reads until `size` bytes are in or the file ends; the count read, or -1
// with errno set.
ssize_t read_full(int fd, uint8_t* data, size_t size);
// The same from offset on, the file position left where it was.
ssize_t read_full_at(int fd, uint8_t* data, size_t size, uint64_t offset);

// The whole file at path in out; false with the system's message in error.
bool read_whole(const std::string& path, Bytes& out, std::string& error);
// The same for the file open as fd, which is closed; fd -1 (not opened, the
// reason in error already) fails.
bool read_whole(int fd, Bytes& out, std::string& error);

}  // namespace zof
