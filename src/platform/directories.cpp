// DOS paths on this host and the directories of the target: each level
// opened by its handle, none below the target directory followed as a link.
#include "platform/platform.h"

#include "format/format.h"
#include "platform/posix.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// DOS path to host path: backslashes become '/', a leading drive "X:" is
// dropped (the host has one root, the current drive; "C:" alone, now empty,
// names the current directory, see parent_handle). Longer texts than the
// program's 511 characters never reach here.
char host_path_buffer[kPathSize];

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
// test, the time and the create of one target cost one lookup. Every name
// created, renamed or removed drops it.
char found_path[kPathSize];
int found_kind;
os_file_info found_status;

// The first a_length bytes of a name b itself or a directory on its way.
bool leads_to(const char* a, int a_length, const char* b) {
    return memcmp(a, b, a_length) == 0 && (b[a_length] == '/' || b[a_length] == 0);
}

void release_from(int level) {
    while (held > level) os_close(held_fd[--held]);
}

}  // namespace

int target_handle = -1;

char* host_path(const char* dos_path) {
    if (dos_path[0] != 0 && dos_path[1] == ':') dos_path += 2;
    int i = 0;
    for (; dos_path[i] != 0 && i < kPathSize - 1; i++)
        host_path_buffer[i] = dos_path[i] == '\\' ? '/' : dos_path[i];
    host_path_buffer[i] = 0;
    return host_path_buffer;
}

// Outside a pass over an archive no level is kept from call to call: the
// caller may change the current directory or the tree in between.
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
    if (!level && target_handle >= 0 && (int)strlen(path) >= trusted_end) {
        fd = target_handle;
        start = trusted_end;
    }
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

const os_file_info& found_info() { return found_status; }

void forget_found() { found_path[0] = 0; }

void random_name(char* dest, const char* prefix) {
    static unsigned fallback;
    unsigned v;
    // Without the random source (a kernel before 3.17), names still differ
    // from run to run and from attempt to attempt.
    if (os_random(&v, sizeof v) != (long)sizeof v) v = ((unsigned)os_getpid() << 8) + fallback++;
    size_t length = strlen(prefix);
    memcpy(dest, prefix, length);
    for (int i = 7; i >= 0; i--, v >>= 4) dest[length + i] = "0123456789abcdef"[v & 15];
    dest[length + 8] = 0;
}

void plat_name_argument(char* text) {
    for (; *text; text++)
        if (*text == '/') *text = '\\';
}

void plat_remember_directories() { remembering = true; }

void plat_set_target_directory(const char* dos_path) { trusted_end = (int)strlen(host_path(dos_path)); }

int plat_link_on_way(const char* dos_path) {
    const char* name;
    parent_handle(host_path(dos_path), &name);
    return link_met;
}

int plat_is_link(const char* dos_path) { return plat_find(dos_path) == 1 && S_ISLNK(found_status.mode); }

void plat_forget_directories() {
    remembering = false;
    forget_found();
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
    // The target directory the run made, and the levels on its way, exist.
    if (target_handle >= 0 && (int)strlen(path) < trusted_end) return 2;
    const char* name;
    int dir = parent_handle(path, &name);
    strcpy(found_path, path);
    found_kind = 0;
    int nofollow = (int)strlen(path) < trusted_end ? 0 : OS_NOFOLLOW;
    if (dir != kNoDirectory && os_statat(dir, name, &found_status, nofollow) == 0)
        found_kind = S_ISDIR(found_status.mode) ? 2 : 1;
    return found_kind;
}

int plat_make_directory(const char* dos_path) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    forget_found();
    // Owner-only until the end of the pass gives it its mode: no other user
    // looks into it or writes there meanwhile.
    return dir == kNoDirectory || os_mkdirat(dir, name, 0700) != 0 ? -1 : 0;
}

int plat_set_path_time(const char* dos_path, int64_t seconds, uint32_t nanoseconds, int mode) {
    const char* name;
    int dir = parent_handle(host_path(dos_path), &name);
    if (dir == kNoDirectory) return -1;
    int r = nanoseconds == kTimeUnchanged ? 0 : os_set_time_at(dir, name, seconds, nanoseconds);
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
    forget_found();
    if (dir == kNoDirectory) return -1;
    os_file_info info;
    if (os_statat(dir, name, &info, OS_NOFOLLOW) == 0 && (!S_ISLNK(info.mode) || os_unlinkat(dir, name) != 0))
        return -1;
    return os_symlinkat(target, dir, name) == 0 ? 0 : -1;
}
