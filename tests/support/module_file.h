// Files of the module's own stream type for unit tests of its readers and
// writers. They have no name left once open: they are gone at their close.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace vtest {

// A file holding size bytes of data, open for reading through `buffer`.
inline File* module_file_reading(const void* data, size_t size, uint8_t* buffer,
                                 uint32_t buffer_size) {
    char path[] = "/tmp/vododo-unit-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    File* file = ok ? file_open(path, O_RDONLY, 0) : nullptr;
    unlink(path);
    if (file) file_set_buffer(file, buffer, buffer_size);
    return file;
}

// An empty file open for writing through `buffer`.
inline File* module_file_writing(uint8_t* buffer, uint32_t buffer_size) {
    char path[] = "/tmp/vododo-unit-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    close(fd);
    File* file = file_open(path, O_RDWR | O_TRUNC, 0);
    unlink(path);
    if (file) file_set_buffer(file, buffer, buffer_size);
    return file;
}

// Every byte written to a file so far, its buffer flushed first.
inline std::vector<uint8_t> module_file_bytes(File* file) {
    file_flush(file);
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (off_t at = 0;;) {
        ssize_t got = pread(file_handle(file), block, sizeof block, at);
        if (got <= 0) break;
        bytes.insert(bytes.end(), block, block + got);
        at += got;
    }
    return bytes;
}

}  // namespace vtest
