// Buffered file streams over the system-call interface: the program's own
// file read with seek and tell, output files written. A few records, one for
// each file the run may hold open at a time.
#pragma once
#include <stdint.h>

struct File {
    bool in_use;
    int fd;
    bool writing;
    bool failed;       // a write failed: the later flushes and the close fail too
    uint8_t* buffer;   // null until file_set_buffer: blocks go straight through
    uint32_t size;     // of buffer
    uint32_t next;     // reading: the next byte in buffer; writing: the bytes held
    uint32_t end;      // reading: the end of the bytes in buffer
    int64_t base;      // reading: the file offset of buffer[0]
};

enum { kFromStart = 0, kFromHere = 1 };  // seek origins

// flags as for open(2); writing when they ask for write access. The path is
// taken relative to the directory handle dir (OS_CWD: the current one).
File* file_open_at(int dir, const char* host_path, int flags, int mode);
File* file_open(const char* host_path, int flags, int mode);
void file_set_buffer(File* file, void* buffer, uint32_t size);
int file_handle(const File* file);

int file_fill(File* file);  // the next byte after a refill, -1 at the end
// The next byte, -1 at the end of the file or on a read error.
inline int file_getc(File* file) {
    return file->next < file->end ? file->buffer[file->next++] : file_fill(file);
}
// Up to count bytes; fewer only at the end of the file or on an error.
uint32_t file_read(void* dest, uint32_t count, File* file);
// Reading only. whence 0 from the start, 1 from the current position; 0 on success. A
// position past the end is allowed, reads there meet the end.
int file_seek(File* file, int64_t offset, int whence);
int64_t file_tell(const File* file);

int file_putc(int c, File* file);  // c, or -1 on failure
uint32_t file_write(const void* block, uint32_t count, File* file);  // count on success
int file_flush(File* file);        // 0 when every byte written so far reached the file
int file_close(File* file);        // 0 when the flush and the close succeeded

// Writes everything, retrying short writes and interrupted ones.
int write_all(int fd, const void* block, uint32_t count);  // 0 on success
