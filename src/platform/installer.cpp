// An installer's setup program: the temporary directory it may be extracted
// into, the program found there without passing a link, and its run as a
// child of this process.
#include "platform/platform.h"

#include "format/format.h"
#include "platform/posix.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The temporary directory of an installer: the handle of the directory it
// was made in and its name there, through which it is removed; its DOS path,
// ending in a backslash (the target directory's text). No path is walked
// again to reach it.
int temporary_parent = -1;
char temporary_name[kRandomNameSize];
char temporary_dos[kPathSize];
constexpr int kMaxDepth = kPathSize / 2;  // "a/" is the shortest level

// Removes what the directory open as fd holds, levels deep at most: files
// and links by unlinkat (a link is removed, never followed), directories
// emptied through a handle opened without following a link, then removed.
// A directory gets its owner's bits back first: one of mode 0555, 0000,
// 0200 or 0100 can neither be read nor have its entries removed otherwise.
// Nothing in the temporary directory is any other user's (it is owner-only),
// so the name that unlinkat found a directory is one still. 0 when
// everything went.
int remove_contents(int fd, int levels) {
    alignas(8) char entries[1024];
    long n;
    int left = 0;
    while ((n = os_getdents64(fd, entries, sizeof entries)) > 0) {
        for (long at = 0; at < n;) {
            // dirent64: inode 8, offset 8, record length 2, type 1, name.
            const char* name = entries + at + 19;
            uint16_t length;
            memcpy(&length, entries + at + 16, 2);
            at += length;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            int r = os_unlinkat(fd, name);
            if (r == OS_EISDIR && levels > 0) {
                os_fchmodat(fd, name, 0700);
                int sub = os_openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
                left |= remove_contents(sub, levels - 1);
                os_close(sub);
                r = os_rmdirat(fd, name);
            }
            left |= r;
        }
    }
    return left | (int)n;
}

// The setup program found: its directory's handle, the handle of the file
// itself (which is what runs), the path it is started by from there, and
// which file the pass wrote for it.
int program_dir = -1;
int program_fd = -1;
char program_path[kPathSize + 2];
os_file_info program_written;

}  // namespace

char* plat_make_temporary_directory(bool* made) {
    // TMPDIR is a host path, taken as it is; anything but an absolute path
    // of an existing directory means /tmp, and so does one too long for the
    // program's paths to have room below it.
    const char* base = os_getenv("TMPDIR");
    os_file_info info;
    if (!base || base[0] != '/' || strlen(base) + kRandomNameSize + 1 > kPathSize / 2 ||
        os_statat(OS_CWD, base, &info, 0) != 0 || !S_ISDIR(info.mode))
        base = "/tmp";
    *made = false;
    size_t length = strlen(base);
    temporary_parent = os_openat(OS_CWD, base, O_PATH | O_DIRECTORY, 0);
    memcpy(temporary_dos, base, length);
    temporary_dos[length] = '/';
    for (int attempt = 0; attempt < kRandomNameAttempts; attempt++) {
        // mkdirat fails on any name that is taken, a link included.
        random_name(temporary_name, "vododo-");
        strcpy(temporary_dos + length + 1, temporary_name);
        int r = os_mkdirat(temporary_parent, temporary_name, 0700);
        if (r == 0) {
            target_handle = os_openat(temporary_parent, temporary_name, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
            *made = target_handle >= 0;
            char* end = temporary_dos + strlen(temporary_dos);
            end[0] = '/';
            end[1] = 0;
            break;
        }
        if (r != OS_EEXIST) break;
    }
    // The DOS text of a host path: for the messages, and as the target
    // directory's text, which is never walked (target_handle).
    for (char* c = temporary_dos; *c; c++)
        if (*c == '/') *c = '\\';
    if (!*made) temporary_name[0] = 0;
    return temporary_dos;
}

const char* plat_remove_temporary_directory() {
    if (!temporary_name[0]) return nullptr;
    // A handle that failed reads as no entries.
    int fd = os_openat(temporary_parent, temporary_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    int left = remove_contents(fd, kMaxDepth) != 0;
    os_close(fd);
    left |= os_rmdirat(temporary_parent, temporary_name) != 0;
    temporary_name[0] = 0;
    return left ? temporary_dos : nullptr;
}

void plat_note_program(File* file) { os_fstat(file_handle(file), &program_written); }

int plat_find_program(const char* dos_dir, const char* name) {
    const char* dir = host_path(dos_dir);
    program_dir = target_handle >= 0 ? os_dup(target_handle)
                                     : os_openat(OS_CWD, dir[0] ? dir : ".", O_PATH | O_DIRECTORY, 0);
    if (program_dir < 0) return -1;
    program_path[0] = '.';
    program_path[1] = '/';
    strcpy(program_path + 2, host_path(name));
    // Level by level from the directory, none of them followed as a link.
    int fd = os_dup(program_dir);
    for (char* start = program_path + 2; fd >= 0;) {
        char* end = strchr(start, '/');
        if (end) *end = 0;
        int next = os_openat(fd, start, O_PATH | O_NOFOLLOW | (end ? O_DIRECTORY : 0), 0);
        os_close(fd);
        fd = next;
        if (!end) break;
        *end = '/';
        start = end + 1;
    }
    // The file found must be the one this pass wrote: one put in its place
    // since is some other user's.
    os_file_info info;
    program_fd = fd;
    return fd >= 0 && os_fstat(fd, &info) == 0 && S_ISREG(info.mode) && info.inode == program_written.inode &&
                   info.device == program_written.device && program_written.inode != 0
               ? 0
               : -1;
}

int plat_run_program(char** argv, const char* archive_path) {
    static char archive_variable[kHostPathSize + 16];
    memcpy(archive_variable, "VODODO_ARCHIVE=", 15);
    strncpy(archive_variable + 15, archive_path, kHostPathSize);
    // Any VODODO_ARCHIVE of an outer installer gives way to this one.
    char** environment = os_environment();
    int count = 0;
    while (environment[count]) count++;
    char** env = static_cast<char**>(__builtin_alloca((count + 2) * sizeof(char*)));
    char** kept = env;
    for (char** e = environment; *e; e++)
        if (strncmp(*e, archive_variable, 15) != 0) *kept++ = *e;
    kept[0] = archive_variable;
    kept[1] = nullptr;
    argv[0] = program_path;

    // The program takes the break handlers at their defaults, as from a
    // shell; SIGXFSZ, ignored here, is set back. A break between the fork and
    // the child's number known is passed on right after.
    break_child_starting();
    int pid = os_fork();
    if (pid == 0) {
        os_signal(SIGXFSZ, nullptr);
        // Executed through the handle the check opened: a file swapped in
        // under its name since is not run. A script's interpreter reads it
        // by /dev/fd/N, which a close-on-exec handle would not reach, so
        // the kernel refuses that first call; the copy made for the second
        // is the one descriptor such a program inherits besides the
        // standard streams. Where the call is missing (a kernel before
        // 3.19, an emulator), /proc/self/fd names the same file. Where
        // /proc is missing a script's interpreter finds no file there, and
        // nothing else runs in its place.
        if (os_fchdir(program_dir) == 0) {
            int r = os_execve_handle(program_fd, argv, env);
            if (os_dup2(program_fd, 3) == 3) {
                if (r == OS_ENOENT) os_execve_handle(3, argv, env);
                os_execve("/proc/self/fd/3", argv, env);
            }
        }
        return -1;
    }
    break_child_started(pid);
    if (pid < 0) return -1;
    int status = 0;
    while (os_wait4(pid, &status) == OS_EINTR) {
    }
    break_child_ended();
    return (status & 0x7F) ? 128 + (status & 0x7F) : (status >> 8) & 0xFF;
}
