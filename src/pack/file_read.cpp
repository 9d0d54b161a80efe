/*
 * Reads files through the system calls, going on after interrupted and short reads. read_full and
 * read_full_at share one loop and differ only in the call they pass to it; read_whole by path
 * opens the file and leaves the rest to the overload that takes a descriptor.
 */
#include "pack/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zof {

namespace {

// Calls read_some(data, size, have) until size bytes are in or it returns 0.
template <typename ReadSome>
ssize_t read_all(uint8_t* data, size_t size, ReadSome read_some) {
    size_t have = 0;
    while (have < size) {
        ssize_t got = read_some(data + have, size - have, have);
        // Nothing was read and have is unchanged, so the same piece is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(have);
}

}  // namespace

ssize_t read_full(int fd, uint8_t* data, size_t size) {
    return read_all(data, size, [fd](uint8_t* to, size_t n, size_t) { return read(fd, to, n); });
}

ssize_t read_full_at(int fd, uint8_t* data, size_t size, uint64_t offset) {
    return read_all(data, size, [fd, offset](uint8_t* to, size_t n, size_t have) {
        return pread(fd, to, n, static_cast<off_t>(offset + have));
    });
}

bool read_whole(const std::string& path, Bytes& out, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = std::strerror(errno);
    // After a failed open this passes -1, which returns false and leaves out untouched.
    return read_whole(fd, out, error);
}

bool read_whole(int fd, Bytes& out, std::string& error) {
    if (fd < 0) return false;
    out.clear();
    struct stat st;
    // The size is only a hint for the allocation; the loop reads to the real end.
    if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before close, which may change errno.
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    close(fd);
    return true;
}

}  // namespace zof
