/*
 * Writes a file under a temporary name in the target's directory and gives it the final name only
 * on commit. open creates the file and registers its name in process-wide variables, from which a
 * signal handler can delete it; writes, rewrites and reads then go through the one descriptor.
 * commit must come last, as it closes that descriptor. After a failed call the temporary file
 * stays until discard or the destructor removes it.
 */
#include "pack/staged_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace zof {

namespace {

// The temporary file the signal handler removes; empty when there is none.
// A plain buffer, since the handler may only call async-signal-safe functions.
char g_pending[PATH_MAX + 1];
// Says whether g_pending holds a complete name; volatile sig_atomic_t because the handler reads it
// between any two steps of the normal code.
volatile sig_atomic_t g_have_pending = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_signal(int sig) {
    if (g_have_pending) unlink(g_pending);
    g_have_pending = 0;
    // With the default action restored, the raised signal ends the process as that signal would
    // have without a handler, so a parent sees the true cause. It is blocked while the handler
    // runs and takes effect on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : kSignals) {
        struct sigaction old;
        // A signal ignored when zof started (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void set_pending(const std::string& path) {
    // The flag is down while the buffer changes, so the handler never unlinks a half-copied name.
    // A path longer than PATH_MAX is not registered, since it and its zero byte would overrun the
    // buffer.
    g_have_pending = 0;
    if (path.size() > PATH_MAX) return;
    std::memcpy(g_pending, path.c_str(), path.size() + 1);
    g_have_pending = 1;
}

mode_t executable_mode() {
    // The umask can only be read by setting it, so it is put back at once. A umask of 022 gives
    // mode 0755.
    mode_t mask = umask(0);
    umask(mask);
    return 0777 & ~mask;
}

}  // namespace

StagedOutput::~StagedOutput() {
    discard();
}

bool StagedOutput::open(const std::string& path, Diagnostics& diag) {
    path_ = path;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "out/app" this is "out/.app.zof-XXXXXX". Staying in the same directory keeps both names
    // on one file system, which link and rename need.
    std::string pattern = dir + "." + base + ".zof-XXXXXX";
    install_handlers();
    // Block the signals while the name is recorded, so that a signal never
    // finds a file that the handler does not know of.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    fd_ = mkstemp(&pattern[0]);
    // Saved at once, because the calls before the message may change errno.
    int err = errno;
    if (fd_ >= 0) {
        // mkstemp has replaced the X's in place, so pattern is now the real name.
        temp_path_ = pattern;
        set_pending(temp_path_);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) {
        diag.error(path, std::string("cannot create a file beside it: ") + std::strerror(err));
        return false;
    }
    return true;
}

bool StagedOutput::write(const uint8_t* data, size_t size, Diagnostics& diag) {
    return put(data, size, -1, diag);
}

bool StagedOutput::write_at(uint64_t offset, const uint8_t* data, size_t size,
                            Diagnostics& diag) {
    return put(data, size, static_cast<int64_t>(offset), diag);
}

bool StagedOutput::truncate(uint64_t size, Diagnostics& diag) {
    // ftruncate leaves the file position alone; without the seek, the next write after a cut would
    // start beyond the new end and leave a gap of zeros.
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        diag.error(path_, std::string("cannot write: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool StagedOutput::put(const uint8_t* data, size_t size, int64_t offset, Diagnostics& diag) {
    while (size > 0) {
        // pwrite does not move the file position, so a write_at between two calls of write leaves
        // the second one continuing where the first stopped.
        ssize_t put = offset < 0 ? ::write(fd_, data, size)
                                 : pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A return of 0 sets no errno, so it is reported as a full disk.
            diag.error(path_,
                       std::string("cannot write: ") + std::strerror(put < 0 ? errno : ENOSPC));
            return false;
        }
        // A call may take only part: if 4 of 10 bytes are written, the loop goes on with the
        // remaining 6.
        data += put;
        size -= static_cast<size_t>(put);
        if (offset >= 0) offset += put;
    }
    return true;
}

bool StagedOutput::read_at(uint64_t offset, uint8_t* data, size_t size, Diagnostics& diag) {
    while (size > 0) {
        ssize_t got = pread(fd_, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The file holds every byte asked for; a short read means it was cut meanwhile.
            diag.error(path_, std::string("cannot read back: ") +
                                  (got < 0 ? std::strerror(errno) : "file cut short"));
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool StagedOutput::commit(bool replace, Diagnostics& diag) {
    // mkstemp creates the file readable and writable by its owner alone, hence the new mode. The
    // data is flushed before the file gets its final name, so that name does not come to stand for
    // unwritten contents.
    if (fchmod(fd_, executable_mode()) != 0 || fsync(fd_) != 0) {
        diag.error(path_, std::string("cannot finish: ") + std::strerror(errno));
        return false;
    }
    int rc = close(fd_);
    // Cleared even if close failed, so that discard does not close the same number again.
    fd_ = -1;
    if (rc != 0) {
        diag.error(path_, std::string("cannot finish: ") + std::strerror(errno));
        return false;
    }
    if (replace) {
        if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
            diag.error(path_, std::string("cannot put in place: ") + std::strerror(errno));
            return false;
        }
    } else if (link(temp_path_.c_str(), path_.c_str()) == 0) {
        // A hard link never replaces a file that appeared in the meantime.
        unlink(temp_path_.c_str());
    } else if (errno == EEXIST) {
        diag.error(path_, "exists; use --force to replace it");
        return false;
    } else {
        // File systems without hard links: check, then rename.
        struct stat st;
        // lstat does not follow links, so a symbolic link that points nowhere also counts as
        // existing.
        if (lstat(path_.c_str(), &st) == 0) {
            diag.error(path_, "exists; use --force to replace it");
            return false;
        }
        if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
            diag.error(path_, std::string("cannot put in place: ") + std::strerror(errno));
            return false;
        }
    }
    // The temporary name is gone by now; clearing both records keeps the handler and discard from
    // unlinking it later.
    g_have_pending = 0;
    temp_path_.clear();
    return true;
}

// May be called repeatedly: a closed descriptor and an empty name are skipped, so after a
// successful commit it does nothing.
void StagedOutput::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        g_have_pending = 0;
        unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

}  // namespace zof
