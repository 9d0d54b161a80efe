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

// The temporary directory of an installer, as a host path; empty when none.
char temporary_dir[kPathSize];
constexpr int kMaxDepth = kPathSize / 2;  // "a/" is the shortest level

// Removes what the directory open as fd holds, levels deep at most: files
// and links by unlinkat (a link is removed, never followed), directories
// emptied through a handle opened without following a link, then removed.
void remove_contents(int fd, int levels) {
    alignas(8) char entries[1024];
    long n;
    while ((n = os_getdents64(fd, entries, sizeof entries)) > 0) {
        for (long at = 0; at < n;) {
            // dirent64: inode 8, offset 8, record length 2, type 1, name.
            const char* name = entries + at + 19;
            uint16_t length;
            memcpy(&length, entries + at + 16, 2);
            at += length;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (os_unlinkat(fd, name) != OS_EISDIR || levels == 0) continue;
            int sub = os_openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            remove_contents(sub, levels - 1);
            os_close(sub);
            os_rmdirat(fd, name);
        }
    }
}

// The setup program found: its directory's handle and the path it is
// started by from there.
int program_dir = -1;
char program_path[kPathSize + 2];

}  // namespace

char* plat_make_temporary_directory() {
    static char dos_dest[kPathSize];
    const char* base = os_getenv("TMPDIR");
    if (!base || !base[0]) base = "/tmp";
    size_t length = strlen(base);
    if (length > kPathSize - 32) return nullptr;
    memcpy(temporary_dir, base, length);
    memcpy(temporary_dir + length, "/vododo-", 8);
    char* digits = temporary_dir + length + 8;
    // The process number and an attempt: mkdir fails on any name that is
    // taken, a link included, and the next attempt takes another.
    unsigned id = (unsigned)os_getpid() << 8;
    for (int attempt = 0; attempt < 256; attempt++, id++) {
        unsigned v = id;
        for (int i = 7; i >= 0; i--, v >>= 4) digits[i] = "0123456789abcdef"[v & 15];
        int r = os_mkdir(temporary_dir, 0700);
        if (r == 0) {
            length += 16;
            memcpy(dos_dest, temporary_dir, length);
            dos_dest[length] = '/';
            plat_name_argument(dos_dest);
            return dos_dest;
        }
        if (r != OS_EEXIST) break;
    }
    temporary_dir[0] = 0;
    return nullptr;
}

void plat_remove_temporary_directory() {
    if (!temporary_dir[0]) return;
    // A handle that failed reads as no entries.
    int fd = os_openat(OS_CWD, temporary_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    remove_contents(fd, kMaxDepth);
    os_close(fd);
    os_rmdirat(OS_CWD, temporary_dir);
}

int plat_find_program(const char* dos_dir, const char* name) {
    const char* dir = host_path(dos_dir);
    program_dir = os_openat(OS_CWD, dir[0] ? dir : ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (program_dir < 0) return -1;
    program_path[0] = '.';
    program_path[1] = '/';
    strcpy(program_path + 2, host_path(name));
    // Level by level from the directory, none of them followed as a link.
    int fd = os_dup(program_dir);
    for (char* start = program_path + 2; fd >= 0;) {
        char* end = strchr(start, '/');
        if (end) *end = 0;
        int next = os_openat(fd, start, O_PATH | O_NOFOLLOW | O_CLOEXEC | (end ? O_DIRECTORY : 0), 0);
        os_close(fd);
        fd = next;
        if (!end) break;
        *end = '/';
        start = end + 1;
    }
    os_file_info info;
    int found = fd >= 0 && os_fstat(fd, &info) == 0 && S_ISREG(info.mode) ? 0 : -1;
    if (fd >= 0) os_close(fd);
    return found;
}

int plat_run_program(char** argv, const char* archive_path) {
    static char archive_variable[kPathSize + 16];
    memcpy(archive_variable, "VODODO_ARCHIVE=", 15);
    strcpy(archive_variable + 15, archive_path);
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
        if (os_fchdir(program_dir) == 0) os_execve(program_path, argv, env);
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
