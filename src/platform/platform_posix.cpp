// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include "archive/format.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t break_pending;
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
    int saved_errno = errno;
    break_pending = 1;
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        close(null_fd);
    }
    errno = saved_errno;
}

}  // namespace

void plat_own_path(char* dest, int size, const char* argv0) {
    ssize_t n = readlink("/proc/self/exe", dest, size - 1);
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

FILE* plat_open(const char* dos_path, const char* mode) {
    const char* path = host_path(dos_path);
    if (mode[0] == 'w') {
        struct stat st;
        if (stat(path, &st) == 0 && (st.st_mode & 0222) == 0) {
            errno = EACCES;
            return nullptr;
        }
        // No line-end translation on this host: text mode writes bytes as they are.
        FILE* file = fopen(path, "wb");
        if (file) setvbuf(file, output_buffer, _IOFBF, sizeof output_buffer);
        return file;
    }
    return fopen(path, mode);
}

FILE* plat_create_beside(const char* dos_path, char* temp_name) {
    struct stat st;
    if (stat(host_path(dos_path), &st) != 0) return nullptr;
    if ((st.st_mode & 0222) == 0) {
        errno = EACCES;
        return nullptr;
    }
    // The same directory, so that the rename stays within one file system.
    static const char kTail[] = ".vododo-00";
    int dir_length = 0;
    for (int i = 0; dos_path[i]; i++)
        if (dos_path[i] == '\\' || dos_path[i] == ':') dir_length = i + 1;
    if (dir_length + (int)sizeof kTail > kPathSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(temp_name, dos_path, dir_length);
    memcpy(temp_name + dir_length, kTail, sizeof kTail);
    char* digits = temp_name + dir_length + sizeof kTail - 3;
    for (int attempt = 0; attempt < 256; attempt++) {
        digits[0] = "0123456789abcdef"[attempt >> 4];
        digits[1] = "0123456789abcdef"[attempt & 15];
        // "x": never an existing file, nor one that a link names.
        FILE* file = fopen(host_path(temp_name), "wbx");
        if (!file) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        setvbuf(file, output_buffer, _IOFBF, sizeof output_buffer);
        if (chmod(host_path(temp_name), st.st_mode & 0777) == 0) return file;
        fclose(file);
        unlink(host_path(temp_name));
        return nullptr;
    }
    return nullptr;
}

int plat_rename(const char* from_dos_path, const char* to_dos_path) {
    static char from[kPathSize];
    strcpy(from, host_path(from_dos_path));
    return rename(from, host_path(to_dos_path)) == 0 ? 0 : -1;
}

int plat_find(const char* dos_path) {
    struct stat st;
    if (stat(host_path(dos_path), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

int plat_make_directory(const char* dos_path) {
    return mkdir(host_path(dos_path), 0777) == 0 ? 0 : -1;
}

int plat_remove(const char* dos_path) {
    return unlink(host_path(dos_path)) == 0 ? 0 : -1;
}

// DOS date/time is local time: mktime with DST left to the library.
int plat_set_file_time(FILE* file, uint32_t dos_time) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = (dos_time >> 25) + 80;
    tm.tm_mon = ((dos_time >> 21) & 0x0F) - 1;
    tm.tm_mday = (dos_time >> 16) & 0x1F;
    tm.tm_hour = (dos_time >> 11) & 0x1F;
    tm.tm_min = (dos_time >> 5) & 0x3F;
    tm.tm_sec = (dos_time & 0x1F) * 2;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == (time_t)-1) return -1;
    fflush(file);
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(fileno(file), times) == 0 ? 0 : -1;
}

uint32_t plat_get_file_time(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return 0;
    struct tm tm;
    time_t t = st.st_mtime;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return 0;
    int year = tm.tm_year - 80;
    if (year > 127) year = 127;
    return (uint32_t)year << 25 | (uint32_t)(tm.tm_mon + 1) << 21 | (uint32_t)tm.tm_mday << 16 |
           (uint32_t)tm.tm_hour << 11 | (uint32_t)tm.tm_min << 5 | (uint32_t)(tm.tm_sec / 2);
}

// Read-only removes every write bit of a file; hidden, system and archive
// have no counterpart. Directories keep their bits: DOS never refused new
// files in a read-only directory.
int plat_set_attributes(const char* dos_path, uint16_t attributes) {
    const char* path = host_path(dos_path);
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly) mode &= ~0222;
    return chmod(path, mode) == 0 ? 0 : -1;
}

// A terminal in non-canonical mode is the raw console; a file, pipe or null
// device is never refused.
int plat_stdin_is_raw() {
    if (!isatty(0)) return 0;
    struct termios t;
    if (tcgetattr(0, &t) != 0) return 1;
    return (t.c_lflag & ICANON) ? 0 : 1;
}

// One byte at a time, so that nothing of the following lines is taken from
// the input. A signal interrupts the wait and leaves the caller to act on it.
int plat_read_char() {
    for (;;) {
        unsigned char c;
        ssize_t n = read(0, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR && !break_pending) continue;
        return -1;
    }
}

void plat_quiet_begin() {
    fflush(stdout);
    saved_stdout = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        close(null_fd);
    }
}

void plat_quiet_end() {
    if (saved_stdout < 0) return;
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    saved_stdout = -1;
}

void plat_delay_seconds(int seconds) {
    struct timespec left;
    left.tv_sec = seconds;
    left.tv_nsec = 0;
    while (!break_pending && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void plat_install_break() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = record_break;  // no SA_RESTART: a waiting read returns
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    // Past the file size limit a write then fails as on a full disk, and the
    // partial file is removed, instead of the signal ending the run at once.
    signal(SIGXFSZ, SIG_IGN);
}

void plat_ignore_break() {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
}

int plat_break_pending() { return break_pending; }
