#include "platform/stream.h"

#include <string.h>

#include "platform/os.h"

namespace {

// The program's own file, the output file and one more opened for its time
// stamp: no run holds more at once.
constexpr int kFileRecords = 4;
File records[kFileRecords];

// Reads until count bytes came or the file ended; -1 on a read error
// before any byte.
int64_t read_full(int fd, uint8_t* dest, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
        long n = os_read(fd, dest + got, count - got);
        if (n == OS_EINTR) continue;  // a break is acted on by the caller
        if (n < 0) return got ? (int64_t)got : -1;
        if (n == 0) break;
        got += (uint32_t)n;
    }
    return got;
}

// Drops what the buffer holds of the file; the next read starts at `at`.
void drop_buffer(File* file, int64_t at) {
    file->base = at;
    file->next = file->end = 0;
}

}  // namespace

int write_all(int fd, const void* block, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    while (count > 0) {
        long n = os_write(fd, p, count);
        if (n == OS_EINTR) continue;  // nothing was written
        if (n <= 0) return -1;
        p += n;
        count -= (uint32_t)n;
    }
    return 0;
}

File* file_open(const char* host_path, int flags, int mode) {
    return file_open_at(OS_CWD, host_path, flags, mode);
}

File* file_open_at(int dir, const char* host_path, int flags, int mode) {
    File* file = nullptr;
    for (File& r : records)
        if (!r.in_use) file = &r;
    if (!file) return nullptr;
    int fd = os_openat(dir, host_path, flags, mode);
    if (fd < 0) return nullptr;
    memset(file, 0, sizeof *file);
    file->in_use = true;
    file->fd = fd;
    file->writing = (flags & 3) != 0;
    return file;
}

void file_set_buffer(File* file, void* buffer, uint32_t size) {
    file->buffer = static_cast<uint8_t*>(buffer);
    file->size = size;
}

int file_handle(const File* file) { return file->fd; }

// A stream without a buffer reads only blocks (file_read), never a byte.
int file_fill(File* file) {
    drop_buffer(file, file->base + file->end);
    int64_t n = read_full(file->fd, file->buffer, file->size);
    if (n <= 0) return -1;
    file->end = (uint32_t)n;
    file->next = 1;
    return file->buffer[0];
}

// Large requests go straight into the caller's memory once the buffer is
// used up, as a C library stream does.
uint32_t file_read(void* dest, uint32_t count, File* file) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    uint32_t done = 0;
    for (;;) {
        uint32_t held = file->end - file->next;
        uint32_t take = held < count - done ? held : count - done;
        memcpy(out + done, file->buffer + file->next, take);
        file->next += take;
        done += take;
        uint32_t want = count - done;
        if (want == 0) return done;
        if (want >= file->size) {
            drop_buffer(file, file->base + file->end);
            int64_t n = read_full(file->fd, out + done, want);
            if (n > 0) {
                file->base += n;
                done += (uint32_t)n;
            }
            return done;
        }
        int c = file_fill(file);
        if (c < 0) return done;
        out[done++] = (uint8_t)c;
    }
}

int64_t file_tell(const File* file) { return file->base + file->next; }

int file_seek(File* file, int64_t offset, int whence) {
    int64_t target = whence == 1 ? file_tell(file) + offset : offset;
    if (target < 0) return -1;
    // A place inside the bytes held needs no system call.
    if (target >= file->base && target <= file->base + file->end) {
        file->next = (uint32_t)(target - file->base);
        return 0;
    }
    if (os_seek(file->fd, target, 0) < 0) return -1;
    drop_buffer(file, target);
    return 0;
}

int file_flush(File* file) {
    if (!file->writing) return 0;
    if (file->next > 0 && write_all(file->fd, file->buffer, file->next) != 0) file->failed = true;
    file->next = 0;
    return file->failed ? -1 : 0;
}

int file_putc(int c, File* file) {
    uint8_t byte = (uint8_t)c;
    return file_write(&byte, 1, file) == 1 ? byte : -1;
}

uint32_t file_write(const void* block, uint32_t count, File* file) {
    if (!file->buffer) {
        if (write_all(file->fd, block, count) != 0) file->failed = true;
        return file->failed ? 0 : count;
    }
    const uint8_t* in = static_cast<const uint8_t*>(block);
    uint32_t left = count;
    while (left > 0) {
        if (file->next == file->size && file_flush(file) != 0) return count - left;
        uint32_t room = file->size - file->next;
        uint32_t take = left < room ? left : room;
        memcpy(file->buffer + file->next, in, take);
        file->next += take;
        in += take;
        left -= take;
    }
    return file->failed ? 0 : count;
}

int file_close(File* file) {
    int status = file_flush(file);
    if (os_close(file->fd) != 0) status = -1;
    file->in_use = false;
    return status;
}
