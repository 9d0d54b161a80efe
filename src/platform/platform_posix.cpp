// POSIX implementation of the platform layer, over the system-call
// interface (platform/os.h).
#include "platform/platform.h"

#include "archive/format.h"
#include "platform/local_time.h"
#include "platform/os.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

volatile int break_pending;
int saved_stdout = -1;

// DOS path to host path: backslashes become '/', a leading drive "X:" is
// dropped (the host has one root, the current drive). Longer texts than the
// program's 511 characters never reach here.
char host_path_buffer[kPathSize];

const char* host_path(const char* dos_path) {
    if (dos_path[0] != 0 && dos_path[1] == ':') dos_path += 2;
    int i = 0;
    for (; dos_path[i] != 0 && i < kPathSize - 1; i++)
        host_path_buffer[i] = dos_path[i] == '\\' ? '/' : dos_path[i];
    host_path_buffer[i] = 0;
    // "C:" alone names the current directory of the drive.
    if (i == 0) return ".";
    return host_path_buffer;
}

// The stream buffer of the one output file open at a time. Large, so that
// the chunks of 26624 bytes reach the file in few big writes: each write
// costs the file system its bookkeeping, whatever its size.
char output_buffer[1 << 17];

// Records the break. A read of standard input that has not begun yet would
// miss it and wait for good on an input that does not end, so standard input
// is put on the null device as well: a read in progress returns with EINTR,
// a later one at once with the end of input, and the caller then finds the
// break. The run ends at that point, so nothing more is wanted from the input.
void record_break(int) {
    break_pending = 1;
    int null_fd = os_open("/dev/null", O_RDONLY, 0);
    if (null_fd >= 0) {
        os_dup2(null_fd, 0);
        os_close(null_fd);
    }
}

// The store of the file-spec copies: at most kMaxFileSpecs of them, each
// at most a path long.
alignas(8) char spec_store[64 * kPathSize];
size_t spec_store_used;

}  // namespace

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

File* plat_open(const char* dos_path, const char* mode) {
    const char* path = host_path(dos_path);
    if (mode[0] == 'w') {
        os_file_info st;
        if (os_stat(path, &st) == 0 && (st.mode & 0222) == 0) return nullptr;
        // No line-end translation on this host: text mode writes bytes as they are.
        File* file = file_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (file) file_set_buffer(file, output_buffer, sizeof output_buffer);
        return file;
    }
    return file_open(path, mode[1] == '+' ? O_RDWR : O_RDONLY, 0);
}

File* plat_create_beside(const char* dos_path, char* temp_name) {
    os_file_info st;
    if (os_stat(host_path(dos_path), &st) != 0 || (st.mode & 0222) == 0) return nullptr;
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
        // O_EXCL: never an existing file, nor one that a link names.
        File* file = file_open(host_path(temp_name), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!file) {
            os_file_info taken;
            if (os_stat(host_path(temp_name), &taken) == 0) continue;
            return nullptr;
        }
        file_set_buffer(file, output_buffer, sizeof output_buffer);
        if (os_chmod(host_path(temp_name), st.mode & 0777) == 0) return file;
        file_close(file);
        os_unlink(host_path(temp_name));
        return nullptr;
    }
    return nullptr;
}

int plat_rename(const char* from_dos_path, const char* to_dos_path) {
    static char from[kPathSize];
    strcpy(from, host_path(from_dos_path));
    return os_rename(from, host_path(to_dos_path)) == 0 ? 0 : -1;
}

File* plat_open_program(const char* host_path) { return file_open(host_path, O_RDONLY, 0); }

int plat_find(const char* dos_path) {
    os_file_info st;
    if (os_stat(host_path(dos_path), &st) != 0) return 0;
    return S_ISDIR(st.mode) ? 2 : 1;
}

int plat_make_directory(const char* dos_path) {
    return os_mkdir(host_path(dos_path), 0777) == 0 ? 0 : -1;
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
    if (t == -1) return -1;
    file_flush(file);
    return os_set_file_time(file_handle(file), t) == 0 ? 0 : -1;
}

uint32_t plat_get_file_time(File* file) {
    os_file_info st;
    if (os_fstat(file_handle(file), &st) != 0) return 0;
    CivilTime tm;
    instant_to_local_time(st.mtime, &tm);
    if (tm.year < 1980) return 0;
    int64_t year = tm.year - 1980;
    if (year > 127) year = 127;
    return (uint32_t)year << 25 | (uint32_t)tm.month << 21 | (uint32_t)tm.day << 16 |
           (uint32_t)tm.hour << 11 | (uint32_t)tm.minute << 5 | (uint32_t)(tm.second / 2);
}

// Read-only removes every write bit of a file; hidden, system and archive
// have no counterpart. Directories keep their bits: DOS never refused new
// files in a read-only directory.
int plat_set_attributes(const char* dos_path, uint16_t attributes) {
    const char* path = host_path(dos_path);
    os_file_info st;
    if (os_stat(path, &st) != 0) return -1;
    if (S_ISDIR(st.mode)) return 0;
    int mode = st.mode & 07777;
    if (attributes & kAttrReadOnly) mode &= ~0222;
    return os_chmod(path, mode) == 0 ? 0 : -1;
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

void plat_quiet_begin() {
    out_flush();
    saved_stdout = os_dup(1);
    int null_fd = os_open("/dev/null", O_WRONLY, 0);
    if (null_fd >= 0) {
        os_dup2(null_fd, 1);
        os_close(null_fd);
    }
}

void plat_quiet_end() {
    if (saved_stdout < 0) return;
    out_flush();
    os_dup2(saved_stdout, 1);
    os_close(saved_stdout);
    saved_stdout = -1;
}

void plat_delay_seconds(int seconds) {
    os_duration left = {seconds, 0};
    while (!break_pending && os_sleep(&left, &left) == -4) {  // EINTR
    }
}

static const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// No SA_RESTART: a waiting read returns.
void plat_install_break() {
    for (int s : kBreakSignals) os_signal(s, record_break);
    // Past the file size limit a write then fails as on a full disk, and the
    // partial file is removed, instead of the signal ending the run at once.
    os_signal(SIGXFSZ, reinterpret_cast<void (*)(int)>(1));
}

void plat_ignore_break() {
    for (int s : kBreakSignals) os_signal(s, reinterpret_cast<void (*)(int)>(1));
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
