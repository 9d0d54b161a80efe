/* The system-call interface over the kernel itself, for the product: the
 * kernel's nolibc (tools/include/nolibc of the Linux source, taken from the
 * linux-source package at build time) gives the start code and the calls;
 * the processor's own part (the signal return) is in os_<processor>.c.
 * Only calls that x86-64 Linux has had since 3.2, but for two that the
 * callers do without where they fail: getrandom (3.17) and execveat (3.19). */
#include "nolibc.h"

#include <asm/termbits.h>
#include <linux/fcntl.h>

#include "platform/os.h"

/* Set by the product's main from the start code's environment. */
char** environ;

/* From os_<processor>.c: the flags a signal action needs on this processor
 * and, where its kernel's record of an action has a restorer, the return
 * path from a handler. */
extern const unsigned long os_signal_flags;
void os_signal_return(void);

long os_read(int fd, void* buffer, unsigned long count) { return sys_read(fd, buffer, count); }

long os_write(int fd, const void* buffer, unsigned long count) {
    return sys_write(fd, buffer, count);
}

int os_open(const char* path, int flags, int mode) { return sys_open(path, flags | O_CLOEXEC, mode); }
int os_close(int fd) { return sys_close(fd); }
long long os_seek(int fd, long long offset, int whence) { return sys_lseek(fd, offset, whence); }

int os_fstat(int fd, struct os_file_info* info) {
    struct sys_stat_struct st;
    long r = my_syscall2(__NR_fstat, fd, &st);
    info->mode = st.st_mode;
    info->mtime = (long long)st.st_mtime;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    return (int)r;
}

int os_renameat(int from_dir, const char* from, int to_dir, const char* to) {
#ifdef __NR_renameat
    return (int)my_syscall4(__NR_renameat, from_dir, from, to_dir, to);
#else
    return (int)my_syscall5(__NR_renameat2, from_dir, from, to_dir, to, 0);
#endif
}

int os_fchmodat(int dir, const char* path, int mode) {
    return (int)my_syscall3(__NR_fchmodat, dir, path, mode);
}

/* utimensat with no path sets the times of the open file (futimens). */
int os_set_time_at(int dir, const char* path, long long seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    return (int)my_syscall4(__NR_utimensat, dir, path, times, path ? OS_NOFOLLOW : 0);
}

int os_symlinkat(const char* target, int dir, const char* path) {
    return (int)my_syscall3(__NR_symlinkat, target, dir, path);
}

int os_unlinkat(int dir, const char* path) { return (int)my_syscall3(__NR_unlinkat, dir, path, 0); }


long os_readlink(const char* path, char* buffer, unsigned long size) {
    return my_syscall4(__NR_readlinkat, AT_FDCWD, path, buffer, size);
}

int os_openat(int dir, const char* path, int flags, int mode) {
    return (int)my_syscall4(__NR_openat, dir, path, flags | O_CLOEXEC, mode);
}

int os_statat(int dir, const char* path, struct os_file_info* info, int flags) {
    struct sys_stat_struct st;
    long r = my_syscall4(__NR_newfstatat, dir, path, &st, flags);
    info->mode = st.st_mode;
    info->mtime = (long long)st.st_mtime;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    return (int)r;
}

int os_mkdirat(int dir, const char* path, int mode) {
    return (int)my_syscall3(__NR_mkdirat, dir, path, mode);
}

int os_fchmod(int fd, int mode) { return (int)my_syscall2(__NR_fchmod, fd, mode); }
int os_umask(int mask) { return (int)my_syscall1(__NR_umask, mask); }

int os_dup(int fd) { return (int)my_syscall3(__NR_fcntl, fd, F_DUPFD_CLOEXEC, 0); }
int os_dup2(int from, int to) { return sys_dup2(from, to); }

int os_terminal_flags(int fd, unsigned int* local_flags) {
    struct termios t;
    int r = sys_ioctl(fd, TCGETS, &t);
    *local_flags = t.c_lflag;
    return r;
}

int os_sleep(const struct os_duration* span, struct os_duration* left) {
    struct timespec want, rest = {0, 0};
    want.tv_sec = span->seconds;
    want.tv_nsec = span->nanoseconds;
    int r = (int)my_syscall2(__NR_nanosleep, &want, &rest);
    left->seconds = rest.tv_sec;
    left->nanoseconds = rest.tv_nsec;
    return r;
}

/* The kernel's own record of a signal action. With SA_SIGINFO (in
 * os_signal_flags) the handler gets the signal's record as its second
 * argument, and the third, the saved context, is left unread. */
struct kernel_sigaction {
    void (*handler)(int, const struct os_signal_info*);
    unsigned long flags;
#ifdef SA_RESTORER
    void (*restorer)(void);
#endif
    unsigned long mask;
};

int os_signal(int signal_number, void (*handler)(int, const struct os_signal_info*)) {
    struct kernel_sigaction action;
    action.handler = handler;
    action.flags = os_signal_flags;
#ifdef SA_RESTORER
    action.restorer = os_signal_return;
#endif
    action.mask = ~0UL;
    return (int)my_syscall4(__NR_rt_sigaction, signal_number, &action, 0, sizeof action.mask);
}

int os_fork(void) { return sys_fork(); }

int os_execve(const char* path, char* const* argv, char* const* envp) {
    return (int)my_syscall3(__NR_execve, path, argv, envp);
}

int os_execve_handle(int fd, char* const* argv, char* const* envp) {
    return (int)my_syscall5(__NR_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
}

int os_wait4(int pid, int* status) { return (int)my_syscall4(__NR_wait4, pid, status, 0, 0); }
int os_kill(int pid, int signal_number) { return sys_kill(pid, signal_number); }
int os_fchdir(int fd) { return (int)my_syscall1(__NR_fchdir, fd); }
int os_getpid(void) { return sys_getpid(); }

long os_getdents64(int fd, void* buffer, unsigned long size) {
    return my_syscall3(__NR_getdents64, fd, buffer, size);
}

int os_rmdirat(int dir, const char* path) {
    return (int)my_syscall3(__NR_unlinkat, dir, path, AT_REMOVEDIR);
}

long os_random(void* buffer, unsigned long count) {
    return my_syscall3(__NR_getrandom, buffer, count, 0);
}

void* os_map_memory(void* old, unsigned long old_size, unsigned long size) {
    long r = old ? my_syscall5(__NR_mremap, old, old_size, size, 1 /* MREMAP_MAYMOVE */, 0)
                 : my_syscall6(__NR_mmap, 0, size, 3 /* PROT_READ | PROT_WRITE */,
                               0x22 /* MAP_PRIVATE | MAP_ANONYMOUS */, -1, 0);
    return r < 0 && r > -4096 ? 0 : (void*)r;
}

char** os_environment(void) { return environ; }

const char* os_getenv(const char* name) { return _getenv(name, environ); }

void os_exit(int status) {
    for (;;) my_syscall1(__NR_exit_group, status);
}

void* os_map(unsigned long size) {
    void* p = sys_mmap(0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return (unsigned long)p >= (unsigned long)-4095 ? 0 : p;
}
