// Output files: created through the handle of their directory, a file that
// exists replaced by one written beside it, and the attributes a file keeps.
#include "platform/platform.h"

#include "format/format.h"
#include "platform/posix.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The stream buffer of the one output file open at a time. Large, so that
// the chunks of 26624 bytes reach the file in few big writes: each write
// costs the file system its bookkeeping, whatever its size.
char output_buffer[1 << 17];

// Creates an output file by its name, through the handle of its directory;
// mode -1 gives 0666 (less the umask, as every mode).
File* create_in_place(const char* dos_path, int flags, int mode) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    forget_found();
    if (dir == kNoDirectory) return nullptr;
    File* file = file_open_at(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | flags,
                              mode < 0 ? 0666 : mode);
    if (file) file_set_buffer(file, output_buffer, sizeof output_buffer);
    return file;
}

}  // namespace

File* plat_create(const char* dos_path, int mode) {
    if (plat_find(dos_path) != 0 && (found_info().mode & 0222) == 0) return nullptr;
    return create_in_place(dos_path, O_TRUNC, mode);
}

File* plat_create_new(const char* dos_path, int mode) {
    return create_in_place(dos_path, O_EXCL, mode);
}

File* plat_create_beside(const char* dos_path, char* temp_name, int mode) {
    if (plat_find(dos_path) == 0 || (found_info().mode & 0222) == 0) return nullptr;
    // Without a mode of its own the new file takes the old one's bits, as
    // they are; a link's are no file's, so over a link it is made as a new
    // file is.
    int old_mode = found_info().mode & 0777;
    bool keep = mode < 0 && !S_ISLNK(found_info().mode);
    if (mode < 0) mode = 0666;
    // The same directory, so that the rename stays within one file system.
    static const char kTail[] = ".vododo-00";
    int dir_length = 0;
    for (int i = 0; dos_path[i]; i++)
        if (dos_path[i] == '\\' || dos_path[i] == ':') dir_length = i + 1;
    if (dir_length + (int)sizeof kTail > kPathSize) return nullptr;
    memcpy(temp_name, dos_path, dir_length);
    memcpy(temp_name + dir_length, kTail, sizeof kTail);
    char* digits = temp_name + dir_length + sizeof kTail - 3;
    for (int attempt = 0; attempt < 256; attempt++) {
        digits[0] = "0123456789abcdef"[attempt >> 4];
        digits[1] = "0123456789abcdef"[attempt & 15];
        // O_EXCL: never an existing file, nor one that a link names. A name
        // that is taken is passed over; any other failure fails every name.
        File* file = create_in_place(temp_name, O_EXCL, keep ? 0600 : mode);
        if (!file) continue;
        if (!keep || os_fchmod(file_handle(file), old_mode) == 0) return file;
        file_close(file);
        plat_remove(temp_name);
        return nullptr;
    }
    return nullptr;
}

int plat_rename(const char* from_dos_path, const char* to_dos_path) {
    static char from[kPathSize];
    strcpy(from, host_path(from_dos_path));
    forget_found();
    return os_rename(from, host_path(to_dos_path)) == 0 ? 0 : -1;
}

int plat_remove(const char* dos_path) {
    forget_found();
    return os_unlink(host_path(dos_path)) == 0 ? 0 : -1;
}

File* plat_open_program(const char* host_path) {
    return file_open_at(OS_CWD, host_path, O_RDONLY, 0);
}

// Read-only removes every write bit of a file; hidden, system and archive
// have no counterpart.
int plat_set_attributes(File* file, uint16_t attributes) {
    if (!(attributes & kAttrReadOnly)) return 0;
    os_file_info st;
    int fd = file_handle(file);
    if (os_fstat(fd, &st) != 0) return -1;
    return os_fchmod(fd, st.mode & 07777 & ~0222) == 0 ? 0 : -1;
}
