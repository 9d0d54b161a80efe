/*
 * Builds self-extracting files, damages copies of them, runs them as child processes and gathers
 * what they print, along with the text a run is expected to show. Module bytes and an archive
 * become a file through make_sfx and write_sfx; run_sfx, run_hooked and run_program each compose
 * an argument list and pass it to run_argv, which forks, feeds standard input, drains both outputs
 * in one poll loop and returns a Result. The scoped objects change state of the process or the
 * machine in their constructors and put it back in their destructors, so nested ones have to end
 * in reverse order.
 */
#include "support/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

// The module's own standard output, in the tests that link the module.
void out_flush() __attribute__((weak));

namespace vtest {

TempDir::TempDir(const std::string& base) {
    std::string tmpl = base + "/vododo-test-XXXXXX";
    // mkdtemp replaces the X's inside tmpl itself and returns a pointer into it, so the name is
    // copied to path_ before tmpl goes.
    char* made = mkdtemp(tmpl.data());
    if (!made) abort();
    path_ = made;
}

TempDir::~TempDir() {
    // Read-only files and directories must not stop the removal.
    std::string cmd = "chmod -R u+rwX '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    // The status is read but not acted on: a directory left behind does not fail a test.
    if (system(cmd.c_str()) != 0) {
    }
}

// The old value is copied before apply runs, because setenv may invalidate the pointer getenv
// gave. had_ keeps a variable that was unset apart from one that was set to the empty string.
EnvSet::EnvSet(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    apply(value);
}

EnvSet::~EnvSet() { apply(had_ ? old_.c_str() : nullptr); }

void EnvSet::apply(const char* value) {
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
    // The C library keeps its own reading of TZ; without this call a changed zone might not reach
    // later local time conversions.
    tzset();
}

// The TempDir base is complete before this body runs, so path() already names an existing
// directory.
ScratchCwd::ScratchCwd() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(path().c_str()) != 0) abort();
    saved_ = cwd;
}

// A derived destructor's body runs before the base's, so the process has left the directory by the
// time TempDir removes it.
ScratchCwd::~ScratchCwd() {
    if (chdir(saved_.c_str()) != 0) abort();
}

bool uses_test_entry() {
#ifdef VODODO_ENTRY_PATH
    return true;
#else
    return false;
#endif
}

namespace {
// A variable set to the empty string counts as unset. The pointer leads into the environment, so
// it holds only until that variable is changed.
const char* from_environment(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}
}  // namespace

const char* other_module(bool solid) {
    return from_environment(solid ? "VODODO_TEST_SOLID_MODULE" : "VODODO_TEST_MODULE");
}
const char* test_runner() { return from_environment("VODODO_TEST_RUNNER"); }

namespace {
// Takes the module from the environment first, then from the path fixed at build time, and
// otherwise uses zero bytes up to the archive's offset.
Bytes read_module_bytes(bool solid) {
    if (other_module(solid)) {
        Bytes other = read_file(other_module(solid));
        // read_file gives no bytes for a file it cannot open, so an empty result for a module
        // named on purpose ends the test program here.
        if (other.empty()) {
            fprintf(stderr, "VODODO_TEST_%sMODULE: cannot read %s\n", solid ? "SOLID_" : "",
                    other_module(solid));
            abort();
        }
        return other;
    }
#ifdef VODODO_MODULE_PATH
    return read_file(solid ? VODODO_SOLID_MODULE_PATH : VODODO_MODULE_PATH);
#else
    return Bytes(zof::kArchiveOffset, 0);
#endif
}
}  // namespace

// Each module is read on the first request that needs it and kept, so later changes to the
// environment variables have no effect. A request for the solid module loads the base one as well.
const Bytes& module_bytes(bool solid) {
    static Bytes base = read_module_bytes(false);
    if (!solid) return base;
    static Bytes solid_module = read_module_bytes(true);
    return solid_module;
}

// The expectation is not fatal: on a misfit the failure is recorded, and the caller still gets
// whatever is in out.
Bytes make_sfx(const Bytes& archive, bool solid) {
    Bytes out;
    bool fits = zof::assemble_sfx(module_bytes(solid), archive, out);
    EXPECT_TRUE(fits) << "module too large for the offset window";
    return out;
}

std::string write_file(const std::string& path, const Bytes& bytes, bool executable) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the stream, so good() also covers errors of the last write, and no
    // writer of this stream is left when the file is executed.
    f.close();
    EXPECT_TRUE(f.good()) << "cannot write " << path;
    if (executable) chmod(path.c_str(), 0755);
    return path;
}

// A file that cannot be opened and an empty file both give an empty result.
Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The C++ standard fixes the output sequence of mt19937, so a seed gives the same bytes with any
// library; the low byte of each number is used.
Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::string write_sfx(const std::string& path, const Bytes& archive, bool solid) {
    return write_file(path, make_sfx(archive, solid), true);
}

namespace damage {
// The file comes in by value, here and in the helpers below, so the caller's good copy stays
// whole. at() throws when the offset is past the end.
Bytes flip(Bytes file, size_t offset, uint8_t xor_mask) {
    file.at(offset) ^= xor_mask;
    return file;
}
Bytes set_byte(Bytes file, size_t offset, uint8_t value) {
    file.at(offset) = value;
    return file;
}
// Low byte first: 0x1234 is stored as 0x34, 0x12.
Bytes set_word(Bytes file, size_t offset, uint16_t value) {
    file.at(offset) = value & 0xFF;
    file.at(offset + 1) = value >> 8;
    return file;
}
Bytes truncate(Bytes file, size_t size) {
    // Without the minimum, a size above the file's would make resize grow it with zero bytes.
    file.resize(std::min(size, file.size()));
    return file;
}
// The bytes from offset on move back. The offset may equal the file's size, which appends, but
// must not exceed it.
Bytes insert(Bytes file, size_t offset, const Bytes& bytes) {
    file.insert(file.begin() + static_cast<long>(offset), bytes.begin(), bytes.end());
    return file;
}
// Overwrites four bytes in place, the two mark bytes and then the size word, so the file's length
// and everything after them stay put.
Bytes decoy_mark(Bytes file, size_t offset, uint16_t size_word) {
    file = set_byte(file, offset, kHeaderMarkLow);
    file = set_byte(file, offset + 1, kHeaderMarkHigh);
    return set_word(file, offset + 2, size_word);
}
}  // namespace damage

namespace {

// The child may change directory before exec, so a relative path is resolved here against the
// caller's: "a.exe" in /tmp/x becomes "/tmp/x/a.exe". Links and dots are left alone.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return path;
    return std::string(buf) + "/" + path;
}

// Starts argv[0] in a child and serves its pipes until both outputs are closed or the time is up,
// then collects its exit. Failures in the child before the program starts show as a status: 125
// for the terminal, 126 for the directory, 127 for exec.
Result run_argv(std::vector<std::string> argv, const Run& run) {
    Result result;
    RunControl control;
    const char* terminal_name = nullptr;
    if (run.own_terminal) {
        // O_NOCTTY keeps the terminal from becoming the suite's own, and O_CLOEXEC keeps the
        // master side out of the started program.
        control.terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (control.terminal >= 0 && grantpt(control.terminal) == 0 && unlockpt(control.terminal) == 0)
            terminal_name = ptsname(control.terminal);
        if (!terminal_name) {
            ADD_FAILURE() << "no pseudo-terminal for the run: " << strerror(errno);
            if (control.terminal >= 0) close(control.terminal);
            return result;
        }
    }
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) abort();
    pid_t pid = fork();
    if (pid == 0) {
        // A session leader's terminal becomes its controlling terminal, and
        // its process group the terminal's foreground group.
        if (terminal_name) {
            int fd = setsid() < 0 ? -1 : open(terminal_name, O_RDWR);
            if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(125);
            close(fd);
        }
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The originals must go once they are duplicated: a child holding the write end of its own
        // input would never see that input end.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
        // The program starts as from a terminal, whatever the suite was
        // started from: no signal blocked (a blocked mask is inherited across
        // exec, and a runner may block SIGHUP), the break signals at default.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A handler does not survive exec, but an ignored signal stays ignored, and the parent
        // itself ignores SIGPIPE from its first run on.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU}) signal(s, SIG_DFL);
        if (run.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_DFL);  // the programs must ignore it themselves
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(run.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
        cargs.push_back(nullptr);
        // Runs after the directory change and the resource limit, so a hook that gives up root
        // does not hinder those steps.
        if (run.before_exec) run.before_exec();
        // A file just written may still count as open for writing while
        // another process of the suite forks (ETXTBSY): wait and try again.
        for (int tries = 0; tries < 50; tries++) {
            execv(cargs[0], cargs.data());
            if (errno != ETXTBSY) break;
            usleep(20000);
        }
        _exit(127);
    }
    // The parent drops the child's ends; while it held a write end of an output pipe, read would
    // never report the end of that output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A run to be signalled reads its output through the smallest pipe, a
    // little at a time: when signal_after shows up, the module cannot be more
    // than a page of output ahead, so the signal lands where the test means.
    bool slow_reader = (run.signal && !run.signal_after.empty()) || !run.on_output.empty() ||
                       !run.close_output_after.empty();
    control.pid = pid;
    size_t next_action = 0;
    if (slow_reader) fcntl(out_pipe[0], F_SETPIPE_SZ, 4096);
    // Standard input: write what there is, then end it.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Input larger than the pipe would block a plain write while the child itself waits for its
    // output to be read; non-blocking writes let the loop serve both.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    // With keep_input_open the write end is held, not closed, once the input
    // is out: a query then waits for more instead of meeting the end.
    int held_in_fd = -1;
    auto input_done = [&] {
        if (run.keep_input_open) held_in_fd = in_fd; else close(in_fd);
        in_fd = -1;
    };
    if (run.input.empty()) input_done();
    time_t deadline = time(nullptr) + run.timeout_seconds;
    bool signalled = false;
    int open_fds = 2;
    while (open_fds > 0) {
        struct pollfd fds[3];
        int n = 0;
        fds[n++] = {out_pipe[0], POLLIN, 0};
        fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        // The timeout of 200 ms makes the loop look at the deadline even when the program is
        // silent.
        int rc = poll(fds, n, 200);
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (rc <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                char buf[65536];
                bool waiting = !signalled || next_action < run.on_output.size();
                // Small reads last while a signal or an action is still to come; after that the
                // output is drained at full speed.
                size_t want = slow_reader && waiting ? 256 : sizeof buf;
                ssize_t got = read(fds[i].fd, buf, want);
                if (got <= 0) {
                    // poll skips negative descriptors, so storing -1 in the pipe array retires
                    // this output while its slot in fds stays in place.
                    fds[i].fd = -1;
                    close(i == 0 ? out_pipe[0] : err_pipe[0]);
                    if (i == 0) out_pipe[0] = -1; else err_pipe[0] = -1;
                    open_fds--;
                } else {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
                }
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, run.input.data() + written, run.input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A write error, such as a closed reading end, finishes the input just as a complete
            // write does.
            if (put < 0 || written == run.input.size()) input_done();
        }
        if (!signalled && run.signal && !run.signal_after.empty() &&
            result.out.find(run.signal_after) != std::string::npos) {
            kill(pid, run.signal);
            signalled = true;
        }
        if (out_pipe[0] >= 0 && !run.close_output_after.empty() &&
            result.out.find(run.close_output_after) != std::string::npos) {
            // From here on the program's writes to standard output meet a pipe without a reader.
            close(out_pipe[0]);
            out_pipe[0] = -1;
            open_fds--;
        }
        // One read may satisfy several actions, which then run in list order. An action whose text
        // is already there still waits for those before it.
        while (next_action < run.on_output.size() &&
               result.out.find(run.on_output[next_action].first) != std::string::npos)
            run.on_output[next_action++].second(control);
        if (out_pipe[0] < 0 && err_pipe[0] < 0) break;
    }
    if (in_fd >= 0) close(in_fd);
    // Released before the wait, so a program still reading its input meets the end instead of
    // holding up waitpid.
    if (held_in_fd >= 0) close(held_in_fd);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Closing the master hangs up the terminal, so it comes after the child has ended; earlier,
    // the hangup could change how the run ends.
    if (control.terminal >= 0) close(control.terminal);
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.term_signal = WTERMSIG(wstatus);
    }
    return result;
}

}  // namespace

// kill returns before the stop has necessarily taken effect, hence the wait. WNOWAIT leaves the
// child's state in place, so that run_argv can still collect the exit status.
void RunControl::stop() const {
    kill(pid, SIGSTOP);
    // Stopped, or ended already: left to be collected at the end.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

// Sends nothing itself: it relies on the module stopping on its own, and also returns if the
// module has ended instead.
void RunControl::wait_stopped() const {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

void RunControl::resume() const { kill(pid, SIGCONT); }

// Needs a run with own_terminal; otherwise terminal is -1, the write fails and the test program
// aborts.
void RunControl::type(const std::string& keys) const {
    if (write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) abort();
}

#ifdef VODODO_ENTRY_PATH
namespace {
// The test entry copied once into a directory of its own under /var/tmp
// (mode 0755), removed when the tests end.
std::string entry_for_other_users() {
    static const std::string copy = [] {
        char dir[] = "/var/tmp/vododo-entry-XXXXXX";
        // mkdtemp makes a directory only its owner can enter, so the mode has to be widened for
        // the other user.
        if (!mkdtemp(dir) || chmod(dir, 0755) != 0) abort();
        std::string path = std::string(dir) + "/vododo_entry";
        std::ifstream from(VODODO_ENTRY_PATH, std::ios::binary);
        std::ofstream to(path, std::ios::binary);
        to << from.rdbuf();
        to.close();
        if (!from || !to || chmod(path.c_str(), 0755) != 0) abort();
        // The exit handler captures nothing, so the name must be static. It is constructed before
        // atexit registers the handler, and so is destroyed only after the handler has run.
        static std::string remove_dir = dir;
        atexit([] { (void)std::system(("rm -rf '" + remove_dir + "'").c_str()); });
        return path;
    }();
    return copy;
}
}  // namespace
#endif

// The argument list is the runner if one is set, then the test entry if the build has one, the
// file's absolute path, and the run's own arguments.
Result run_sfx(const std::string& sfx_path, const Run& run) {
    std::vector<std::string> argv;
    std::string path = absolute(sfx_path);
    if (test_runner()) argv.push_back(test_runner());
#ifdef VODODO_ENTRY_PATH
    argv.push_back(run.other_user ? entry_for_other_users() : std::string(VODODO_ENTRY_PATH));
    argv.push_back(path);
#else
    argv.push_back(path);
#endif
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    return run_argv(argv, run);
}

Result run_sfx(const std::string& sfx_path, const std::vector<std::string>& args,
               const std::string& input) {
    Run run;
    run.args = args;
    run.input = input;
    return run_sfx(sfx_path, run);
}

// Leaves out the runner of run_sfx and takes no account of other_user.
Result run_hooked(const std::string& sfx_path, const Run& run) {
    std::vector<std::string> argv{HOOKED_ENTRY_PATH, absolute(sfx_path)};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    return run_argv(argv, run);
}

// name_ tells the destructor whether there is a user to remove, and uid_ stays 0 until the user is
// fully known. The process id in the name keeps test programs running side by side apart.
OtherUser::OtherUser() {
    if (geteuid() != 0) {
        why_ = "a second user is made only as root (CI runs as root)";
        return;
    }
    name_ = "vododo-other-" + std::to_string(getpid());
    std::string command = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ +
                          " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        why_ = "useradd could not make a user";
        // Cleared so that the destructor does not call userdel for a user this object did not
        // make. When only the lookup below fails, the name stays and the user is still removed.
        name_.clear();
        return;
    }
    struct passwd* pw = getpwnam(name_.c_str());
    if (!pw) {
        why_ = "the user made is not found";
        return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
}

OtherUser::~OtherUser() {
    if (!name_.empty()) (void)std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
}

// The order matters: after setuid the process no longer has the right to change its groups. A
// failure ends the process, so this belongs in a child.
void OtherUser::become() const {
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(126);
}

// False also covers a child that could not become the user or was ended by a signal. Changes check
// makes in memory stay in the child.
bool OtherUser::as_user(const std::function<bool()>& check) const {
    pid_t pid = fork();
    if (pid == 0) {
        become();
        // _exit skips exit handlers and stdio flushing, which belong to the parent and would
        // otherwise run a second time here.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// execv does no PATH search, so program must be a path; a relative one is resolved after the
// change to run.cwd.
Result run_program(const std::string& program, const Run& run) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    return run_argv(argv, run);
}

// Links are resolved where the file exists; otherwise the absolute path is returned as it is.
std::string shown_path(const std::string& sfx_path) {
    char buf[4096];
    std::string path = absolute(sfx_path);
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

std::string banner(const std::string& sfx_path) {
    std::string path = shown_path(sfx_path);
    // Both separators count, so "/tmp/x/a.exe" gives "a.exe". Without one, npos + 1 wraps to 0 and
    // the whole path is the name.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    return "VODODO 2.41 - ZOF Archive Self-Extractor. " + name + " -? for help.\n" +
           "VODODO self-extracting archive module, free software of the VODODO project.\n\n";
}

std::string opening(const std::string& sfx_path, const std::string& archive_date) {
    return banner(sfx_path) + "Processing archive: " + shown_path(sfx_path) + "\n" +
           "Archive date      : " + archive_date + "\n";
}

// A final line feed adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Unpacks year since 1980, month, day, hour, minute and two-second units from the top bits down.
// 0x584F6B2A has the fields 44, 2, 15, 13, 25 and 10, which is 2024-02-15 13:25:20. The result
// depends on the TZ in force.
long unix_time_of(uint32_t dos_time) {
    struct tm tm {};
    tm.tm_year = static_cast<int>(dos_time >> 25) + 80;
    tm.tm_mon = static_cast<int>((dos_time >> 21) & 0x0F) - 1;
    tm.tm_mday = (dos_time >> 16) & 0x1F;
    tm.tm_hour = (dos_time >> 11) & 0x1F;
    tm.tm_min = (dos_time >> 5) & 0x3F;
    tm.tm_sec = static_cast<int>(dos_time & 0x1F) * 2;
    // Lets mktime decide whether summer time applies on that date.
    tm.tm_isdst = -1;
    return static_cast<long>(mktime(&tm));
}

void set_mtime(const std::string& path, uint32_t dos_time) {
    struct timespec times[2];
    times[0].tv_sec = unix_time_of(dos_time);
    times[0].tv_nsec = 0;
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    times[1] = times[0];
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Sorting in the C locale fixes byte order whatever the host's language, so lists compare equal:
// "d/" comes before "d/x". A directory that cannot be entered gives an empty list.
std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    std::string cmd = "cd '" + dir + "' && find . -mindepth 1 \\( -type d -printf '%P/\\n' \\)"
                      " -o -printf '%P\\n' | LC_ALL=C sort";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    pclose(p);
    return out;
}

// Text may wait in two buffers, stdio's and the module's. The weak symbol is null in a test linked
// without the module, hence the check before the call.
static void flush_standard_output() {
    fflush(stdout);
    if (::out_flush) ::out_flush();
}

Console::Console(const std::string& input) {
    // Text printed earlier has to leave the buffers now, or it would land in the collected output.
    flush_standard_output();
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    if (!in || !out) abort();
    if (!input.empty() && write(fileno(in), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        abort();
    // Descriptor 0 will share this file offset, which stands at the end after the write; without
    // the rewind the reader would meet the end at once.
    lseek(fileno(in), 0, SEEK_SET);
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    // Keeps the file readable after fclose, even if the code under test closes descriptor 1.
    out_fd_ = dup(fileno(out));
    fclose(in);
    fclose(out);
}

Console::~Console() {
    // Flushed while descriptor 1 is still the temporary file, so leftover text does not reach the
    // real standard output.
    flush_standard_output();
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    close(out_fd_);
}

// Reads from the start on every call, so each result holds all the text so far. pread leaves the
// offset shared with descriptor 1 alone, and later output goes on at the end.
std::string Console::output() {
    flush_standard_output();
    std::string text;
    char buf[4096];
    for (off_t at = 0;; ) {
        ssize_t got = pread(out_fd_, buf, sizeof buf, at);
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

// Built from the range, so zero bytes are kept and do not end the string.
std::string bytes_to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes string_to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace vtest
