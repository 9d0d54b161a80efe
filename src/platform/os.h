/* The module's system-call interface: plain C functions over the kernel's
 * calls. Two implementations: os_kernel.c (the product: raw system calls,
 * with os_<processor>.c beneath it) and os_libc.c (the test entry, the
 * sanitizer and fuzzing builds). Every call returns -errno on failure; none
 * touches a global errno. Paths are host paths. */
#ifndef VODODO_PLATFORM_OS_H
#define VODODO_PLATFORM_OS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The failures the module tells apart, as the calls return them (the
 * kernel's numbers, the same on every processor). */
#define OS_ENOENT (-2)   /* no such name (or a script behind a close-on-exec handle) */
#define OS_EINTR (-4)    /* a signal came first */
#define OS_EEXIST (-17)  /* the name is taken */
#define OS_EISDIR (-21)  /* a directory, where a file was asked for */

/* What the module asks of a file's status. */
struct os_file_info {
    unsigned int mode;       /* st_mode */
    long long mtime;         /* st_mtime, seconds since 1970 UTC */
    unsigned long long device, inode;  /* which file it is */
};

/* A span of time for a delay. */
struct os_duration {
    long long seconds;
    long nanoseconds;
};

/* Every descriptor these calls open or copy is close-on-exec: the setup
 * program inherits the standard streams only (os_dup2 onto them). */
long os_read(int fd, void* buffer, unsigned long count);
long os_write(int fd, const void* buffer, unsigned long count);
int os_open(const char* path, int flags, int mode);
int os_close(int fd);
long long os_seek(int fd, long long offset, int whence);
int os_fstat(int fd, struct os_file_info* info);
/* The link's text, not terminated; its length. */
long os_readlink(const char* path, char* buffer, unsigned long size);

/* Calls relative to an open directory: dir is a handle, or OS_CWD for the
 * current directory (a path that begins with '/' ignores dir). */
#define OS_CWD (-100)
int os_openat(int dir, const char* path, int flags, int mode);
/* flags: 0 follows a final link, OS_NOFOLLOW looks at the link itself. */
#define OS_NOFOLLOW 0x100
int os_statat(int dir, const char* path, struct os_file_info* info, int flags);
/* Access and modification time: of the open file dir when path is 0, else
 * of path itself, never of what a link names. */
int os_set_time_at(int dir, const char* path, long long seconds, long nanoseconds);
int os_symlinkat(const char* target, int dir, const char* path);
int os_unlinkat(int dir, const char* path);
int os_renameat(int from_dir, const char* from, int to_dir, const char* to);
/* Permission bits of path (a final link followed: only for a name that the
 * caller knows to be no link). */
int os_fchmodat(int dir, const char* path, int mode);
int os_mkdirat(int dir, const char* path, int mode);
int os_fchmod(int fd, int mode);
/* Sets the file-creation mask; returns the one before. */
int os_umask(int mask);
int os_dup(int fd);
int os_dup2(int from, int to);
/* The local-mode flags of a terminal (c_lflag); fails on anything else. */
int os_terminal_flags(int fd, unsigned int* local_flags);
/* Waits; an interrupting signal ends it early with the time left in *left. */
int os_sleep(const struct os_duration* span, struct os_duration* left);
/* The head of the kernel's record of a signal, as a handler gets it: code
 * is 0 or below when a process sent the signal (kill, sigqueue, tkill),
 * 0x80 when the kernel did (a terminal's break character). */
struct os_signal_info {
    int number;
    int error;
    int code;
};
/* handler: a function, or 0 to take the default, or 1 to ignore. Installed
 * without SA_RESTART, so that a waiting read returns on a signal. It runs
 * with every signal blocked: handlers never nest, and signals pending
 * together are handled one after the other, the lowest number first. */
int os_signal(int signal_number, void (*handler)(int, const struct os_signal_info*));
/* Processes: fork returns 0 in the child; wait4's status is the kernel's
 * wait status. */
int os_fork(void);
/* Executes the file open as fd (AT_EMPTY_PATH): the file checked is the one
 * that runs, whatever its name means by now. */
int os_execve_handle(int fd, char* const* argv, char* const* envp);
int os_execve(const char* path, char* const* argv, char* const* envp);
int os_wait4(int pid, int* status);
int os_kill(int pid, int signal_number);
int os_fchdir(int fd);
int os_getpid(void);
/* Entries of an open directory: the kernel's dirent64 records. */
long os_getdents64(int fd, void* buffer, unsigned long size);
/* Removes an empty directory; a link is never followed. */
int os_rmdirat(int dir, const char* path);
/* Fills buffer from the kernel's random source; the count filled. */
long os_random(void* buffer, unsigned long count);
/* Anonymous memory of size bytes, or a block of old_size bytes moved into
 * one of size bytes (old 0: a new one); 0 when the system gives none. */
void* os_map_memory(void* old, unsigned long old_size, unsigned long size);
/* The environment the program was started with. */
char** os_environment(void);
/* The value of an environment variable, or 0. */
const char* os_getenv(const char* name);
/* Fresh zero-filled private memory of size bytes, or 0 when there is none:
 * for stores whose size the archive states, such as a solid stream's
 * dictionary. It lives until the end of the run. */
void* os_map(unsigned long size);
__attribute__((noreturn)) void os_exit(int status);

#ifdef __cplusplus
}
#endif

#endif
