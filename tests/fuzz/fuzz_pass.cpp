// Fuzzing target over the whole pass: the input bytes are the archive of a
// program file (a stand-in module of zero bytes in front of them). Each input
// is listed, tested and extracted (with y, and mostly with the password the
// seeds are garbled with), every command in a forked child that calls module_main,
// so that the module's exits and fatal ends are ordinary process ends. The
// parent then checks what no archive may bring about:
//   - a signal, a sanitizer report, an exit status other than 0 and 1, or
//     anything written to the standard error stream;
//   - a run that stops making progress (a child that uses up its CPU time
//     without a progress indicator as its last output);
//   - anything created outside the target directory: the child runs in a
//     chroot of a fresh directory holding only the program file and the
//     target directory, so absolute paths and ".." land where they show;
//   - a partial file left behind: the file last created for writing must
//     exist (under its own name or the one it was renamed to) when its
//     extraction reached the time stamp, and must be gone when it did not.
// Each input is also read by the local-time rules, as a zone file and as a
// TZ text, in this process; the sanitizers watch those reads.
// Built with afl-clang-fast++ it runs in persistent mode with the test case
// in shared memory; built with any other compiler it is a replay driver:
//   fuzz_pass FILE...    runs each file once (FUZZ_VERBOSE=1: with each
//                        command's ending; FUZZ_NO_CHROOT=1: without the chroot;
//                        FUZZ_LOCAL_TIME_ONLY=1: the local-time parsers alone,
//                        which a campaign then runs thousands of times faster)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "format/format.h"
#include "platform/local_time.h"
#include "driver/main_flow.h"
#include "run/run_state.h"

// ---------------------------------------------------------------------------
// Link-time seams (the target is linked with --wrap for these symbols).

// What the child records for the parent, in memory shared across the fork.
// Files are created through the handle of their directory, by a name
// relative to it: the file itself is known by its inode, which a rename
// (of a file written beside the one it replaces) keeps.
struct ChildRecord {
    dev_t last_write_device;  // the file last created for writing
    ino_t last_write_inode;
    int write_opens;          // files created for writing so far
    int completed_opens;      // write_opens when the last time stamp was set
};
static ChildRecord* record;

extern "C" int __real_os_openat(int dir, const char* path, int flags, int mode);
extern "C" int __wrap_os_openat(int dir, const char* path, int flags, int mode) {
    int fd = __real_os_openat(dir, path, flags, mode);
    struct stat st;
    if (record && (flags & O_CREAT) && fd >= 0 && fstat(fd, &st) == 0) {
        record->last_write_device = st.st_dev;
        record->last_write_inode = st.st_ino;
        record->write_opens++;
    }
    return fd;
}

// The extraction gives a file its time stamp only once all its data is
// written: the DOS time, or the exact one of the project's extension.
extern "C" int __real__Z18plat_set_file_timeP4Filej(File* file, uint32_t dos_time);
extern "C" int __wrap__Z18plat_set_file_timeP4Filej(File* file, uint32_t dos_time) {
    if (record) record->completed_opens = record->write_opens;
    return __real__Z18plat_set_file_timeP4Filej(file, dos_time);
}
extern "C" int __real__Z19plat_set_exact_timeP4Filelj(File* file, int64_t seconds, uint32_t nanoseconds);
extern "C" int __wrap__Z19plat_set_exact_timeP4Filelj(File* file, int64_t seconds, uint32_t nanoseconds) {
    if (record) record->completed_opens = record->write_opens;
    return __real__Z19plat_set_exact_timeP4Filelj(file, seconds, nanoseconds);
}

// The 5-second waits before the damaged-data messages would only slow the
// campaign down; the messages themselves still come.
extern "C" void __wrap__Z18plat_delay_secondsi(int) {}

// Sanitizer reports end the child with SIGABRT, so that no exit status of
// the module can hide them.
extern "C" const char* __asan_default_options() {
    return "abort_on_error=1:detect_leaks=0:handle_abort=0";
}
extern "C" const char* __ubsan_default_options() {
    return "abort_on_error=1:print_stacktrace=1:halt_on_error=1";
}

// ---------------------------------------------------------------------------

namespace {

constexpr const char kPassword[] = "secret";   // the seeds' garble password
constexpr long kFileSizeLimit = 1 << 20;       // a declared 2 GB entry stops here
constexpr int kCpuSeconds = 2;                 // per command
constexpr int kWallSeconds = 30;               // per command, for a child that waits

char root[64];       // fresh directory of this process: prog, w/, out, err
pid_t owner;         // the process that made root; its children inherit the exit handler
bool use_chroot;
bool verbose;

[[noreturn]] void finding(const char* what, const char* command) {
    fprintf(stderr, "FINDING (%s): %s\n", command, what);
    char path[128];
    snprintf(path, sizeof path, "%s/out", root);
    if (FILE* f = fopen(path, "rb")) {
        char buf[4096];
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        fprintf(stderr, "--- last output ---\n");
        fwrite(buf, 1, n, stderr);
        fprintf(stderr, "\n-------------------\n");
    }
    abort();
}

int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);
    return remove(path) == 0 ? 0 : -1;
}

void empty_directory(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char path[1024];
        snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        chmod(path, 0700);
        nftw(path, remove_one, 16, FTW_DEPTH | FTW_PHYS);
    }
    closedir(d);
}

bool write_program_file(const uint8_t* data, size_t size) {
    char path[128];
    snprintf(path, sizeof path, "%s/prog", root);
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    static const uint8_t zeros[kScanStart] = {};
    bool ok = fwrite(zeros, 1, sizeof zeros, f) == sizeof zeros &&
              fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

size_t read_whole(const char* path, char* buf, size_t size) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    size_t n = fread(buf, 1, size, f);
    fclose(f);
    return n;
}

// The last bytes of the output, read from the end of the file.
size_t read_tail(const char* path, char* buf, size_t size) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    long from = length > (long)size ? length - (long)size : 0;
    fseek(f, from, SEEK_SET);
    size_t n = fread(buf, 1, size, f);
    fclose(f);
    return n;
}

bool ends_with(const char* text, size_t length, const char* suffix) {
    size_t s = strlen(suffix);
    return length >= s && memcmp(text + length - s, suffix, s) == 0;
}

// Whether a regular file of that inode stands anywhere under the root, by
// whatever name: the parent sees the child's chroot from outside.
dev_t wanted_device;
ino_t wanted_inode;
int inode_matches(const char*, const struct stat* st, int kind, struct FTW*) {
    return kind == FTW_F && S_ISREG(st->st_mode) && st->st_dev == wanted_device &&
           st->st_ino == wanted_inode;
}

bool regular_file_with_inode(dev_t device, ino_t inode) {
    wanted_device = device;
    wanted_inode = inode;
    return nftw(root, inode_matches, 16, FTW_PHYS) == 1;
}

void run_command(const char* name, const char* const* args) {
    char out_path[128], err_path[128], prog_path[128], work_path[128];
    snprintf(out_path, sizeof out_path, "%s/out", root);
    snprintf(err_path, sizeof err_path, "%s/err", root);
    snprintf(prog_path, sizeof prog_path, "%s/prog", root);
    snprintf(work_path, sizeof work_path, "%s/w", root);
    memset(record, 0, sizeof *record);
    fflush(stdout);
    fflush(stderr);

    pid_t pid = fork();
    if (pid < 0) finding("fork failed", name);
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close(in);
        close(out);
        close(err);
        const char* program = prog_path;
        if (use_chroot) {
            if (chroot(root) != 0 || chdir("/w") != 0) _exit(121);
            program = "/prog";
        } else if (chdir(work_path) != 0) {
            _exit(121);
        }
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = kFileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &rl);
        signal(SIGXFSZ, SIG_IGN);
        rl.rlim_cur = kCpuSeconds;
        rl.rlim_max = kCpuSeconds + 1;
        setrlimit(RLIMIT_CPU, &rl);
        rl.rlim_cur = rl.rlim_max = 0;
        setrlimit(RLIMIT_CORE, &rl);
        alarm(kWallSeconds);
        char* argv[8];
        int argc = 0;
        argv[argc++] = const_cast<char*>("vododo");
        // The module may write into its arguments, as into any argv.
        for (const char* const* a = args; *a; a++) argv[argc++] = strdup(*a);
        argv[argc] = nullptr;
        exit(module_main(argc, argv, program));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    char tail[256];
    size_t tail_length = read_tail(out_path, tail, sizeof tail);
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        // A large entry decodes for long: honest while its indicator still moves.
        bool long_decode = (sig == SIGXCPU || sig == SIGKILL) && ends_with(tail, tail_length, "%\b\b\b\b\b");
        if (!long_decode) {
            char what[64];
            snprintf(what, sizeof what, "ended by signal %d (%s)", sig, strsignal(sig));
            finding(what, name);
        }
        if (verbose) printf("  %s: long decode stopped by the CPU limit\n", name);
        return;  // the run was cut from outside: no verdict on its files
    }
    if (!WIFEXITED(status)) finding("no exit status", name);
    int code = WEXITSTATUS(status);
    if (code == 120 || code == 121) finding("child setup failed", name);
    if (code != 0 && code != 1) finding("exit status other than 0 and 1", name);
    char err[512];
    if (read_whole(err_path, err, sizeof err) != 0) finding("output on the standard error stream", name);

    if (record->write_opens > 0) {
        bool exists = regular_file_with_inode(record->last_write_device, record->last_write_inode);
        if (record->completed_opens < record->write_opens) {
            if (exists) finding("partial file left behind", name);
        } else if (!exists) {
            finding("completed file missing", name);
        }
    }

    // Nothing but the program file, the target directory and the two output
    // files may stand in the root.
    DIR* d = opendir(root);
    if (!d) finding("root directory gone", name);
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (strcmp(n, ".") && strcmp(n, "..") && strcmp(n, "prog") && strcmp(n, "w") &&
            strcmp(n, "out") && strcmp(n, "err")) {
            fprintf(stderr, "outside the target directory: %s\n", n);
            closedir(d);
            finding("created something outside the target directory", name);
        }
    }
    closedir(d);
    if (verbose) {
        printf("  %s: status %d, files created %d, the last %s, output ends: ", name, code,
               record->write_opens,
               record->completed_opens == record->write_opens ? "complete" : "partial");
        for (size_t i = tail_length > 60 ? tail_length - 60 : 0; i < tail_length; i++)
            putchar(tail[i] == '\n' ? '|' : (uint8_t)tail[i] < 0x20 ? '.' : tail[i]);
        printf("\n");
    }
}

// The local-time parsers, in this process: the input as a zone file and as
// a TZ text, each probed at instants and local times across the DOS range.
// The module's runs then read the host's rules again.
void probe_local_time() {
    static const int64_t instants[] = {INT64_MIN / 2, -1, 0, 315532800, 1000000000, 2147483647,
                                       4354819199LL, INT64_MAX / 2};
    CivilTime c;
    for (int64_t t : instants) instant_to_local_time(t, &c);
    for (int year = 1980; year <= 2107; year += 9)
        for (int month = 0; month <= 15; month += 5)
            local_time_to_instant(year, month, month * 2, 2 + month, 30, 62);
}

void run_local_time(const uint8_t* data, size_t size) {
    local_time_parse_zone(data, (uint32_t)std::min<size_t>(size, UINT32_MAX));
    probe_local_time();
    char text[256];
    size_t n = std::min(size, sizeof text - 1);
    memcpy(text, data, n);
    text[n] = 0;
    local_time_parse_rule(text);
    probe_local_time();
    local_time_reset();
}

bool local_time_only;  // FUZZ_LOCAL_TIME_ONLY=1: the local-time parsers alone, no module runs

void run_one(const uint8_t* data, size_t size) {
    run_local_time(data, size);
    if (local_time_only) return;
    char work[128];
    snprintf(work, sizeof work, "%s/w", root);
    empty_directory(work);
    if (!write_program_file(data, size)) finding("cannot write the program file", "setup");
    // The input's length picks among the listings and the ways to extract,
    // so that one input always takes the same paths.
    static const char* const lists[2][2] = {{"-v", nullptr}, {"-l", nullptr}};
    static const char* const test[] = {"-t", "-gsecret", nullptr};
    static const char* const extracts[4][4] = {
        {"-xy", "-gsecret", nullptr},
        {"-ey", "-gsecret", nullptr},           // base names alone
        {"-xy", "-gsecret", "to\\", nullptr},  // into a target directory made on the way
        {"-xy", nullptr},                      // garbled entries skipped
    };
    static_assert(sizeof kPassword == 7, "the commands carry the password");
    run_command("list", lists[size % 2]);
    run_command("test", test);
    run_command("extract", extracts[size % 4]);
}

void set_up() {
    snprintf(root, sizeof root, "/tmp/vododo-fuzz-XXXXXX");
    if (!mkdtemp(root)) {
        perror("mkdtemp");
        exit(2);
    }
    chmod(root, 0755);
    owner = getpid();
    char work[128];
    snprintf(work, sizeof work, "%s/w", root);
    mkdir(work, 0755);
    record = static_cast<ChildRecord*>(
        mmap(nullptr, sizeof(ChildRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (record == MAP_FAILED) {
        perror("mmap");
        exit(2);
    }
    // A coverage replay needs its counters written where the build put them.
    use_chroot = geteuid() == 0 && !getenv("FUZZ_NO_CHROOT");
    local_time_only = getenv("FUZZ_LOCAL_TIME_ONLY") != nullptr;
    if (!use_chroot) fprintf(stderr, "no chroot: absolute paths are not watched\n");
}

void tear_down() {
    if (getpid() != owner) return;
    empty_directory(root);
    rmdir(root);
}

}  // namespace

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();
#endif

int main(int argc, char** argv) {
#ifdef __AFL_FUZZ_TESTCASE_LEN
    if (argc < 2) {
        // Every process the fork server starts makes its own directory.
        __AFL_INIT();
        set_up();
        atexit(tear_down);
        const uint8_t* buf = __AFL_FUZZ_TESTCASE_BUF;
        while (__AFL_LOOP(1000)) run_one(buf, (size_t)__AFL_FUZZ_TESTCASE_LEN);
        return 0;
    }
#endif
    if (argc < 2) {
        fprintf(stderr, "usage: fuzz_pass FILE...\n");
        return 2;
    }
    set_up();
    atexit(tear_down);
    verbose = getenv("FUZZ_VERBOSE") != nullptr;
    static uint8_t data[1 << 20];
    int count = 0;
    for (int i = 1; i < argc; i++) {
        FILE* f = fopen(argv[i], "rb");
        if (!f) {
            perror(argv[i]);
            return 2;
        }
        size_t size = fread(data, 1, sizeof data, f);
        fclose(f);
        if (verbose) printf("%s\n", argv[i]);
        run_one(data, size);
        count++;
    }
    printf("%d passed, 0 failed\n", count);
    return 0;
}
