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
    temp_name[0] = 0;
    if (plat_find(dos_path) == 0 || (found_info().mode & 0222) == 0) return nullptr;
    // Without a mode of its own the new file takes the old one's bits, as
    // they are; a link's are no file's, so over a link it is made as a new
    // file is.
    int old_mode = found_info().mode & 0777;
    bool keep = mode < 0 && !S_ISLNK(found_info().mode);
    if (mode < 0) mode = 0666;
    // The same directory, so that the rename stays within one file system.
    // The name is drawn from the kernel's random source, so that no other
    // user of a shared directory can hold it beforehand; a name taken is
    // drawn again. Any other failure fails every name.
    int dir_length = 0;
    for (int i = 0; dos_path[i]; i++)
        if (dos_path[i] == '\\' || dos_path[i] == ':') dir_length = i + 1;
    if (dir_length + kRandomNameSize > kPathSize) return nullptr;
    memcpy(temp_name, dos_path, dir_length);
    // Every name taken: the last one tried stays, for the message.
    for (int attempt = 0; attempt < kRandomNameAttempts; attempt++) {
        random_name(temp_name + dir_length, ".vododo-");
        // O_EXCL: never an existing file, nor one that a link names.
        File* file = create_in_place(temp_name, O_EXCL, keep ? 0600 : mode);
        if (!file) {
            if (plat_find(temp_name) != 0) continue;
            temp_name[0] = 0;
            return nullptr;
        }
        if (!keep || os_fchmod(file_handle(file), old_mode) == 0) return file;
        file_close(file);
        plat_remove(temp_name);
        temp_name[0] = 0;
        return nullptr;
    }
    return nullptr;
}

// Both names in one directory (a file beside the one it replaces), through
// the handle that the name was created in: during a pass that directory's
// level is held, so that a level swapped for a link meanwhile is not
// followed, nor walked again.
int plat_rename(const char* from_dos_path, const char* to_dos_path) {
    static char to[kPathSize];
    strcpy(to, host_path(to_dos_path));
    char* from = host_path(from_dos_path);
    const char* from_name;
    int dir = parent_handle(from, &from_name);
    forget_found();
    const char* to_name = to;
    for (const char* c = to; *c; c++)
        if (*c == '/') to_name = c + 1;
    int dir_length = (int)(to_name - to);
    if (dir == kNoDirectory || from_name - from != dir_length || memcmp(to, from, dir_length) != 0)
        return -1;
    return os_renameat(dir, from_name, dir, to_name) == 0 ? 0 : -1;
}

int plat_remove(const char* dos_path) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    forget_found();
    return dir != kNoDirectory && os_unlinkat(dir, name) == 0 ? 0 : -1;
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
