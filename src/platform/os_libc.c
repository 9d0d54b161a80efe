/* The system-call interface over the C library: for the test entry and the
 * builds under the sanitizers and the fuzzer. */
#define _GNU_SOURCE
#include "platform/os.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

static long result(long value) { return value < 0 ? -errno : value; }

/* A hook of the test builds, never of the product: VODODO_TEST_PAUSE names
 * a point of the run ("create": a file was just created; "fork": the setup
 * program, checked, is about to be started). There the process says
 * "paused at POINT" on its standard output and stops itself, so that a test
 * changes the tree at exactly that point and then lets it go on (SIGCONT). */
static void pause_at(const char* point) {
    const char* wanted = getenv("VODODO_TEST_PAUSE");
    if (!wanted || strcmp(wanted, point) != 0) return;
    char line[64];
    int n = snprintf(line, sizeof line, "paused at %s\n", point);
    if (write(1, line, (size_t)n) != n) return;
    raise(SIGSTOP);
}

long os_read(int fd, void* buffer, unsigned long count) { return result(read(fd, buffer, count)); }

long os_write(int fd, const void* buffer, unsigned long count) {
    return result(write(fd, buffer, count));
}

int os_open(const char* path, int flags, int mode) {
    return (int)result(open(path, flags | O_CLOEXEC, mode));
}
int os_close(int fd) { return (int)result(close(fd)); }
long long os_seek(int fd, long long offset, int whence) { return result(lseek(fd, offset, whence)); }

static int info_of(int status, const struct stat* st, struct os_file_info* info) {
    if (status != 0) return -errno;
    info->mode = st->st_mode;
    info->mtime = st->st_mtime;
    info->device = st->st_dev;
    info->inode = st->st_ino;
    return 0;
}

int os_fstat(int fd, struct os_file_info* info) {
    struct stat st;
    return info_of(fstat(fd, &st), &st, info);
}

int os_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return (int)result(renameat(from_dir, from, to_dir, to));
}

int os_fchmodat(int dir, const char* path, int mode) {
    return (int)result(fchmodat(dir, path, (mode_t)mode, 0));
}

int os_set_time_at(int dir, const char* path, long long seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    /* The library refuses a null path; futimens is that call. */
    if (!path) return (int)result(futimens(dir, times));
    return (int)result(utimensat(dir, path, times, AT_SYMLINK_NOFOLLOW));
}

int os_symlinkat(const char* target, int dir, const char* path) {
    return (int)result(symlinkat(target, dir, path));
}

int os_unlinkat(int dir, const char* path) { return (int)result(unlinkat(dir, path, 0)); }


long os_readlink(const char* path, char* buffer, unsigned long size) {
    return result(readlink(path, buffer, size));
}

int os_openat(int dir, const char* path, int flags, int mode) {
    int fd = (int)result(openat(dir, path, flags | O_CLOEXEC, mode));
    if (fd >= 0 && (flags & O_CREAT)) pause_at("create");
    return fd;
}

int os_statat(int dir, const char* path, struct os_file_info* info, int flags) {
    struct stat st;
    return info_of(fstatat(dir, path, &st, flags), &st, info);
}

int os_mkdirat(int dir, const char* path, int mode) {
    return (int)result(mkdirat(dir, path, (mode_t)mode));
}

int os_fchmod(int fd, int mode) { return (int)result(fchmod(fd, (mode_t)mode)); }
int os_umask(int mask) { return (int)umask((mode_t)mask); }

int os_dup(int fd) { return (int)result(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }
int os_dup2(int from, int to) { return (int)result(dup2(from, to)); }

int os_terminal_flags(int fd, unsigned int* local_flags) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return -errno;
    *local_flags = t.c_lflag;
    return 0;
}

int os_sleep(const struct os_duration* span, struct os_duration* left) {
    struct timespec want = {span->seconds, span->nanoseconds}, rest = {0, 0};
    int r = nanosleep(&want, &rest);
    left->seconds = rest.tv_sec;
    left->nanoseconds = rest.tv_nsec;
    return r == 0 ? 0 : -errno;
}

/* The handlers above this interface never see errno; the library's calls
 * they make may change it, so it is kept around them here. */
static void (*handlers[65])(int, const struct os_signal_info*);

static void keep_errno(int signal_number, siginfo_t* info, void* context) {
    (void)context;
    int saved = errno;
    struct os_signal_info head = {info->si_signo, info->si_errno, info->si_code};
    handlers[signal_number](signal_number, &head);
    errno = saved;
}

int os_signal(int signal_number, void (*handler)(int, const struct os_signal_info*)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    if (signal_number <= 0 || signal_number > 64) return -EINVAL;
    if (handler == (void (*)(int, const struct os_signal_info*))1) {
        sa.sa_handler = SIG_IGN;
    } else if (handler) {
        handlers[signal_number] = handler;
        sa.sa_sigaction = keep_errno;
        sa.sa_flags = SA_SIGINFO;
    } else {
        sa.sa_handler = SIG_DFL;
    }
    sigfillset(&sa.sa_mask);
    return (int)result(sigaction(signal_number, &sa, NULL));
}

int os_fork(void) {
    pause_at("fork");
    return (int)result(fork());
}

int os_execve(const char* path, char* const* argv, char* const* envp) {
    return (int)result(execve(path, argv, envp));
}

int os_execve_handle(int fd, char* const* argv, char* const* envp) {
    return (int)result(execveat(fd, "", argv, envp, AT_EMPTY_PATH));
}

int os_wait4(int pid, int* status) { return (int)result(waitpid(pid, status, 0)); }
int os_kill(int pid, int signal_number) { return (int)result(kill(pid, signal_number)); }
int os_fchdir(int fd) { return (int)result(fchdir(fd)); }
int os_getpid(void) { return (int)getpid(); }

long os_getdents64(int fd, void* buffer, unsigned long size) {
    return result(getdents64(fd, buffer, size));
}

int os_rmdirat(int dir, const char* path) {
    return (int)result(unlinkat(dir, path, AT_REMOVEDIR));
}

/* A hook of the test builds: VODODO_TEST_RANDOM_ZERO makes the random
 * source give zero bytes, so that a test can take its names beforehand. */
long os_random(void* buffer, unsigned long count) {
    if (getenv("VODODO_TEST_RANDOM_ZERO")) {
        memset(buffer, 0, count);
        return (long)count;
    }
    return result(getrandom(buffer, count, 0));
}

void* os_map_memory(void* old, unsigned long old_size, unsigned long size) {
    void* p = old ? mremap(old, old_size, size, MREMAP_MAYMOVE)
                  : mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? NULL : p;
}

char** os_environment(void) { return environ; }

const char* os_getenv(const char* name) { return getenv(name); }

/* exit, not _exit: coverage builds write their counters at the exit. */
void os_exit(int status) { exit(status); }

void* os_map(unsigned long size) {
    void* p = mmap(0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? 0 : p;
}
