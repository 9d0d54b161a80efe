// POSIX implementation of the platform layer, over the system-call
// interface (platform/os.h).
#include "platform/platform.h"

#include "format/format.h"
#include "platform/local_time.h"
#include "platform/os.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

volatile int break_pending;
volatile int running_child;  // the setup program while it runs, -1 while it starts, else 0
volatile int module_pid;     // this process, set as the setup program starts
int saved_stdout = -1;

// DOS path to host path: backslashes become '/', a leading drive "X:" is
// dropped (the host has one root, the current drive; "C:" alone, now empty,
// names the current directory, see parent_handle). Longer texts than the
// program's 511 characters never reach here.
char host_path_buffer[kPathSize];

char* host_path(const char* dos_path) {
    if (dos_path[0] != 0 && dos_path[1] == ':') dos_path += 2;
    int i = 0;
    for (; dos_path[i] != 0 && i < kPathSize - 1; i++)
        host_path_buffer[i] = dos_path[i] == '\\' ? '/' : dos_path[i];
    host_path_buffer[i] = 0;
    return host_path_buffer;
}

// The directories of the target that this run has made or found: the
// levels of the directory in use, each with a handle open on it, so that a
// file is looked up and created by its name alone and no level of its path
// is looked up again. An archive holds the files of a directory together and
// its subdirectories beneath it: the next directory shares the first levels
// of this one, and only the levels after those are opened. Every level is
// opened on its own, relative to the one above it, so that one that is a
// link can be refused. The tree may change under the run: a directory
// removed meanwhile keeps its handle, and a file created there fails as it
// would by its path.
constexpr int kNoDirectory = -1;
constexpr int kLevels = kPathSize / 2;  // "a/" is the shortest level
// Below the target directory no level is followed when it is a link, so
// that nothing is ever written through one; the levels of the target
// directory itself, the user's choice, may be links. trusted_end is where
// the target directory's host path ends.
int trusted_end = kPathSize;
bool link_met;                          // the last lookup met a link on its way
char held_path[kPathSize];              // the path of the deepest level held
int held_end[kLevels];                  // where each level's name ends in it
int held_fd[kLevels];
int held;                               // levels held
bool remembering;

// What the last lookup found, for the same path asked again: the existence
// test, the time and the create of one target cost one lookup. Every create
// drops it (a rename or a remove comes only after one).
char found_path[kPathSize];
int found_kind;
os_file_info found_info;

// The first a_length bytes of a name b itself or a directory on its way.
bool leads_to(const char* a, int a_length, const char* b) {
    return memcmp(a, b, a_length) == 0 && (b[a_length] == '/' || b[a_length] == 0);
}

void release_from(int level) {
    while (held > level) os_close(held_fd[--held]);
}

// The handle of the directory that holds a host path, and in *name the
// path's last level (the directory itself when the path is empty or ends in
// a separator); kNoDirectory when a level on the way is missing or not a
// directory. Outside a pass over an archive no level is kept from call to
// call: the caller may change the current directory or the tree in between.
int parent_handle(char* path, const char** name) {
    int level = 0;
    link_met = false;
    while (remembering && level < held && path[held_end[level]] == '/' &&
           memcmp(held_path, path, held_end[level]) == 0)
        level++;
    release_from(level);
    memcpy(held_path, path, sizeof held_path);
    int fd = level ? held_fd[level - 1] : OS_CWD;
    int start = level ? held_end[level - 1] + 1 : 0;
    for (;;) {
        // A doubled separator names no level; from the current directory a
        // leading one is the root.
        while (start && path[start] == '/') start++;
        char* end = path[start] ? strchr(path + start + 1, '/') : nullptr;
        if (!end) {
            *name = path[start] ? path + start : ".";
            return fd;
        }
        *end = 0;
        int nofollow = end - path < trusted_end ? 0 : O_NOFOLLOW;
        int next = os_openat(fd, path + start, O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow, 0);
        os_file_info info;
        if (next < 0 && nofollow)
            link_met = os_statat(fd, path + start, &info, OS_NOFOLLOW) == 0 && S_ISLNK(info.mode);
        *end = '/';
        if (next < 0) return kNoDirectory;
        fd = next;
        held_fd[held] = fd;
        start = held_end[held++] = (int)(end - path);
    }
}

// The stream buffer of the one output file open at a time. Large, so that
// the chunks of 26624 bytes reach the file in few big writes: each write
// costs the file system its bookkeeping, whatever its size.
char output_buffer[1 << 17];

// Creates an output file by its name, through the handle of its directory;
// mode -1 gives 0666 (less the umask, as every mode).
File* create_in_place(const char* dos_path, int flags, int mode) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    found_path[0] = 0;
    if (dir == kNoDirectory) return nullptr;
    File* file = file_open_at(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | flags,
                              mode < 0 ? 0666 : mode);
    if (file) file_set_buffer(file, output_buffer, sizeof output_buffer);
    return file;
}

// Records the break. A read of standard input that has not begun yet would
// miss it and wait for good on an input that does not end, so standard input
// is put on the null device as well: a read in progress returns with EINTR,
// a later one at once with the end of input, and the caller then finds the
// break. The run ends at that point, so nothing more is wanted from the input.
// While the setup program runs, a break is its own, and the run waits for
// the program's end as for any other. One typed at the terminal reaches the
// whole foreground process group, the program with it, so only one that a
// process sent to this one alone is passed on: passing on the terminal's
// too would give the program two. One that comes while the program starts
// is kept until its process is known, and standard input, which the program
// shares, is left alone. One that the program's process takes before its
// exec, which would drop this handler, takes its default course there, as
// it would in the program: sent again, it waits until the handler returns.
void record_break(int signal_number, const os_signal_info* info) {
    if (running_child < 0 && os_getpid() != module_pid) {
        os_signal(signal_number, nullptr);
        os_kill(os_getpid(), signal_number);
        return;
    }
    if (running_child > 0) {
        if (info->code <= 0) os_kill(running_child, signal_number);
        return;
    }
    break_pending = signal_number;
    if (running_child) return;
    int null_fd = os_open("/dev/null", O_RDONLY, 0);
    if (null_fd >= 0) {
        os_dup2(null_fd, 0);
        os_close(null_fd);
    }
}

// The store of the file-spec copies: at most kMaxFileSpecs of them, each
// at most a path long.
alignas(8) char spec_store[kMaxFileSpecs * kPathSize];
size_t spec_store_used;

const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
using SignalHandler = void (*)(int, const os_signal_info*);

// The temporary directory of an installer, as a host path; empty when none.
char temporary_dir[kPathSize];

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
            if (os_unlinkat(fd, name) != -21 || levels == 0) continue;  // EISDIR: a directory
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
        if (r != -17) break;  // EEXIST
    }
    temporary_dir[0] = 0;
    return nullptr;
}

void plat_remove_temporary_directory() {
    if (!temporary_dir[0]) return;
    // A handle that failed reads as no entries.
    int fd = os_openat(OS_CWD, temporary_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    remove_contents(fd, kLevels);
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
    module_pid = os_getpid();
    running_child = -1;
    int pid = os_fork();
    if (pid == 0) {
        os_signal(SIGXFSZ, nullptr);
        if (os_fchdir(program_dir) == 0) os_execve(program_path, argv, env);
        return -1;
    }
    running_child = pid > 0 ? pid : 0;
    if (pid < 0) return -1;
    if (break_pending) os_kill(pid, break_pending);
    int status = 0;
    while (os_wait4(pid, &status) == -4) {  // EINTR
    }
    running_child = 0;
    return (status & 0x7F) ? 128 + (status & 0x7F) : (status >> 8) & 0xFF;
}

void plat_own_path(char* dest, int size, const char* argv0) {
    long n = os_readlink("/proc/self/exe", dest, size - 1);
    if (n <= 0) {
        strncpy(dest, argv0 ? argv0 : "", size - 1);
        n = strlen(dest);
    }
    dest[n] = 0;
}

void plat_name_argument(char* text) {
    for (; *text; text++)
        if (*text == '/') *text = '\\';
}

File* plat_create(const char* dos_path, int mode) {
    if (plat_find(dos_path) != 0 && (found_info.mode & 0222) == 0) return nullptr;
    return create_in_place(dos_path, O_TRUNC, mode);
}

File* plat_create_new(const char* dos_path, int mode) {
    return create_in_place(dos_path, O_EXCL, mode);
}

File* plat_create_beside(const char* dos_path, char* temp_name, int mode) {
    if (plat_find(dos_path) == 0 || (found_info.mode & 0222) == 0) return nullptr;
    // Without a mode of its own the new file takes the old one's bits, as
    // they are; a link's are no file's, so over a link it is made as a new
    // file is.
    int old_mode = found_info.mode & 0777;
    bool keep = mode < 0 && !S_ISLNK(found_info.mode);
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
    return os_rename(from, host_path(to_dos_path)) == 0 ? 0 : -1;
}

File* plat_open_program(const char* host_path) {
    return file_open_at(OS_CWD, host_path, O_RDONLY, 0);
}

void plat_remember_directories() { remembering = true; }

void plat_set_target_directory(const char* dos_path) { trusted_end = (int)strlen(host_path(dos_path)); }

int plat_link_on_way(const char* dos_path) {
    const char* name;
    parent_handle(host_path(dos_path), &name);
    return link_met;
}

int plat_is_link(const char* dos_path) { return plat_find(dos_path) == 1 && S_ISLNK(found_info.mode); }

void plat_forget_directories() {
    remembering = false;
    found_path[0] = 0;
    release_from(0);
}

int plat_find(const char* dos_path) {
    char* path = host_path(dos_path);
    if (remembering) {
        if (strcmp(path, found_path) == 0) return found_kind;
        // A directory held, or one on its way.
        int length = (int)strlen(path);
        if (held && length <= held_end[held - 1] && leads_to(path, length, held_path)) return 2;
    }
    const char* name;
    int dir = parent_handle(path, &name);
    strcpy(found_path, path);
    found_kind = 0;
    int nofollow = (int)strlen(path) < trusted_end ? 0 : OS_NOFOLLOW;
    if (dir != kNoDirectory && os_statat(dir, name, &found_info, nofollow) == 0)
        found_kind = S_ISDIR(found_info.mode) ? 2 : 1;
    return found_kind;
}

int plat_make_directory(const char* dos_path) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    found_path[0] = 0;
    return dir == kNoDirectory || os_mkdirat(dir, name, 0777) != 0 ? -1 : 0;
}

int plat_remove(const char* dos_path) {
    return os_unlink(host_path(dos_path)) == 0 ? 0 : -1;
}

// DOS date/time is local time, converted as mktime with DST left to the
// rules converts it.
int plat_set_file_time(File* file, uint32_t dos_time) {
    int64_t t = local_time_to_instant((dos_time >> 25) + 1980, (dos_time >> 21) & 0x0F,
                                      (dos_time >> 16) & 0x1F, (dos_time >> 11) & 0x1F,
                                      (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2);
    return t == -1 ? -1 : plat_set_exact_time(file, t, 0);
}

int plat_set_exact_time(File* file, int64_t seconds, uint32_t nanoseconds) {
    file_flush(file);
    return os_set_time_at(file_handle(file), nullptr, seconds, nanoseconds) == 0 ? 0 : -1;
}

int plat_set_path_time(const char* dos_path, int64_t seconds, uint32_t nanoseconds, int mode) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    if (dir == kNoDirectory) return -1;
    int r = os_set_time_at(dir, name, seconds, nanoseconds);
    if (mode >= 0) {
        // The umask, read once: setting it is the only way to learn it. A
        // mode is set through a handle, since a path could name a link, and
        // never sets the setuid, setgid or sticky bits.
        static int mask = -1;
        if (mask < 0) os_umask(mask = os_umask(0));
        int fd = os_openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        r |= fd < 0 || os_fchmod(fd, mode & 0777 & ~mask);
        if (fd >= 0) os_close(fd);
    }
    return r ? -1 : 0;
}

int plat_make_link(const char* dos_path, const char* target) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    found_path[0] = 0;
    if (dir == kNoDirectory) return -1;
    os_file_info info;
    if (os_statat(dir, name, &info, OS_NOFOLLOW) == 0 && (!S_ISLNK(info.mode) || os_unlinkat(dir, name) != 0))
        return -1;
    return os_symlinkat(target, dir, name) == 0 ? 0 : -1;
}

uint32_t plat_file_time(const char* dos_path) {
    if (plat_find(dos_path) != 1) return 0;
    CivilTime tm;
    instant_to_local_time(found_info.mtime, &tm);
    if (tm.year < 1980) return 0;
    int64_t year = tm.year - 1980;
    if (year > 127) year = 127;
    return (uint32_t)year << 25 | (uint32_t)tm.month << 21 | (uint32_t)tm.day << 16 |
           (uint32_t)tm.hour << 11 | (uint32_t)tm.minute << 5 | (uint32_t)(tm.second / 2);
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

// A terminal in non-canonical mode is the raw console; a file, pipe or null
// device is never refused.
int plat_stdin_is_raw() {
    unsigned int local_flags;
    if (os_terminal_flags(0, &local_flags) != 0) return 0;
    return (local_flags & ICANON) ? 0 : 1;
}

// One byte at a time, so that nothing of the following lines is taken from
// the input. A signal interrupts the wait and leaves the caller to act on it.
int plat_read_char() {
    for (;;) {
        unsigned char c;
        long n = os_read(0, &c, 1);
        if (n == 1) return c;
        if (n == -4 && !break_pending) continue;  // EINTR
        return -1;
    }
}

// The null device stays on the standard output for the setup program; the
// program's own text is dropped before it is written.
void plat_quiet_begin() {
    out_flush();
    out_discard(true);
    saved_stdout = os_dup(1);
    int null_fd = os_open("/dev/null", O_WRONLY, 0);
    if (null_fd >= 0) {
        os_dup2(null_fd, 1);
        os_close(null_fd);
    }
}

void plat_quiet_end() {
    if (saved_stdout < 0) return;
    out_discard(false);
    os_dup2(saved_stdout, 1);
    os_close(saved_stdout);
    saved_stdout = -1;
}

void plat_delay_seconds(int seconds) {
    os_duration left = {seconds, 0};
    while (!break_pending && os_sleep(&left, &left) == -4) {  // EINTR
    }
}

// No SA_RESTART: a waiting read returns.
void plat_install_break() {
    for (int s : kBreakSignals) os_signal(s, record_break);
    // Past the file size limit a write then fails as on a full disk, and the
    // partial file is removed, instead of the signal ending the run at once.
    os_signal(SIGXFSZ, reinterpret_cast<SignalHandler>(1));
}

void plat_ignore_break() {
    for (int s : kBreakSignals) os_signal(s, reinterpret_cast<SignalHandler>(1));
}

int plat_break_pending() { return break_pending; }

void plat_exit(int status) {
    out_flush();
    os_exit(status);
}

void* plat_allocate(size_t size) {
    size = (size + 7) & ~(size_t)7;
    if (size > sizeof spec_store - spec_store_used) return nullptr;
    void* block = spec_store + spec_store_used;
    spec_store_used += size;
    return block;
}
