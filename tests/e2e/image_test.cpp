// The module's program image as its unpacking stub meets it: a file cut
// inside the image, and hosts that refuse to make written memory executable
// (the MDWE prctl, a seccomp filter on mprotect as a service manager sets).
// The module runs on real self-extracting files; under an emulator, the
// cases the emulator cannot carry are skipped with the reason.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

namespace {

using vtest::Bytes;

const char kDamaged[] = "\nThis file is damaged or incomplete: nothing was extracted.\n";
const uint32_t kDate = zof::dos_time(2025, 3, 4, 5, 6, 8);

uint64_t le(const Bytes& b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// Where the parts of the packed module lie in its file.
struct ModuleLayout {
    size_t stub_end = 0;  // the stub's code ends (its message last); its parameters follow
    size_t length = 0;    // the file-backed segment: the whole module
    uint32_t base = 0;    // the program's lowest address, the stub's first parameter
};

ModuleLayout layout_of(const Bytes& module) {
    ModuleLayout m;
    const std::string text(kDamaged);
    auto at = std::search(module.begin(), module.end(), text.begin(), text.end());
    EXPECT_NE(at, module.end()) << "the stub carries no message for a damaged file";
    if (at == module.end()) return m;
    m.stub_end = (static_cast<size_t>(at - module.begin()) + text.size() + 3) & ~size_t{3};
    m.length = le(module, 64 + 32, 8);  // p_filesz of the first program header
    m.base = static_cast<uint32_t>(le(module, m.stub_end, 4));
    return m;
}

// A self-extracting file of two entries and an empty directory to run it in.
struct Fixture {
    vtest::TempDir dir;
    std::string work = dir / "work";
    Bytes sfx = vtest::make_sfx(zof::build_archive(
        zof::make_main_header("t.zof", "", kDate),
        {zof::make_stored_entry("one.txt", vtest::string_to_bytes("the first entry\n")),
         zof::make_stored_entry("two.txt", vtest::string_to_bytes("and the second\n"))}));

    Fixture() { EXPECT_EQ(mkdir(work.c_str(), 0777), 0); }
    vtest::Result run(const Bytes& file, vtest::Run r) {
        std::string path = vtest::write_file(dir / "t.exe", file, true);
        r.cwd = work;
        return vtest::run_sfx(path, r);
    }
    void expect_extracted(const vtest::Result& result, const std::string& what) {
        EXPECT_EQ(result.status, 0) << what << ":\n" << result.out << result.err;
        EXPECT_EQ(vtest::read_file(work + "/one.txt"), vtest::string_to_bytes("the first entry\n")) << what;
        EXPECT_EQ(vtest::read_file(work + "/two.txt"), vtest::string_to_bytes("and the second\n")) << what;
    }
};

vtest::Run extract_all() {
    vtest::Run r;
    r.args = {"-x", "-y"};
    r.input = "y\n";
    return r;
}

TEST(ImageCut, AFileCutInsideTheImageSaysItIsDamaged) {
    if (vtest::uses_test_entry()) GTEST_SKIP() << "this build runs the module through the test entry: no image";
    Fixture f;
    ModuleLayout m = layout_of(vtest::module_bytes());
    ASSERT_GT(m.stub_end, 0u);
    ASSERT_LT(m.stub_end + 4096, m.length);
    ASSERT_LE(m.length, f.sfx.size());
    // Pages of 4 KiB (the emulator's host pages too): the last byte's page
    // wholly past the cut faults; in part, it reads as zeros.
    const size_t last_page = (m.length - 1) & ~size_t{4095};
    const struct {
        const char* what;
        size_t cut;
    } cases[] = {
        {"just past the stub", m.stub_end},
        {"just past the parameters", m.stub_end + 16},
        {"at the first page's end", 4096},
        {"a byte into the second page", 4097},
        {"halfway", m.length / 2},
        {"at the last page's start", last_page},
        {"a byte into the last page", last_page + 1},
        {"one byte short of the image's end", m.length - 1},
    };
    for (const auto& c : cases) {
        vtest::Result r = f.run(vtest::damage::truncate(f.sfx, c.cut), extract_all());
        EXPECT_EQ(r.term_signal, 0) << c.what << " (" << c.cut << " bytes): " << strsignal(r.term_signal);
        EXPECT_EQ(r.status, 1) << c.what << " (" << c.cut << " bytes)";
        EXPECT_EQ(r.out, kDamaged) << c.what << " (" << c.cut << " bytes)";
        EXPECT_TRUE(vtest::tree(f.work).empty()) << c.what << ": something was extracted";
    }
    // The same file whole extracts: the cases above fail for the cut alone.
    f.expect_extracted(f.run(f.sfx, extract_all()), "the whole file");
}

// The bus-error handler lives only while the stub reads the last byte: the
// program finds SIGBUS as the module inherited it. At its default, a SIGBUS
// at the query ends the module by the signal; ignored, the module lives on
// to the SIGTERM after it. A handler left behind would say the file was
// damaged instead.
void no_core() {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

void no_core_and_sigbus_ignored() {
    no_core();
    signal(SIGBUS, SIG_IGN);
}

TEST(ImageSignals, SigbusIsLeftAsTheModuleFoundIt) {
    if (vtest::uses_test_entry()) GTEST_SKIP() << "this build runs the module through the test entry: no image";
    Fixture f;
    for (bool ignored : {false, true}) {
        vtest::Run r;
        r.keep_input_open = true;
        r.before_exec = ignored ? no_core_and_sigbus_ignored : no_core;
        r.on_output = {{"Continue extraction? ", [](const vtest::RunControl& c) {
                            kill(c.pid, SIGBUS);
                            kill(c.pid, SIGTERM);
                        }}};
        vtest::Result result = f.run(f.sfx, r);
        const std::string what = ignored ? "SIGBUS ignored" : "SIGBUS at its default";
        EXPECT_EQ(result.out.find(kDamaged), std::string::npos) << what << ": the stub's handler ran";
        if (ignored) {
            EXPECT_EQ(result.status, 1) << what;
            EXPECT_NE(result.out.find("Break signaled!"), std::string::npos) << what << ": " << result.out;
        } else {
            EXPECT_EQ(result.term_signal, SIGBUS) << what << ": status " << result.status;
        }
    }
}

// A child that sets `setup` up (which ends it with status 125 when the
// kernel refuses it) and then tries what the stub's fast path does: an
// anonymous page written, then made executable. Its answer: the setup was
// refused (skip), the page was refused (the case is real), or the page was
// made executable (the setup denies nothing: the case would test nothing).
enum class Denial { kSetupRefused, kRefused, kAllowed };
constexpr int kSetupRefusedStatus = 125;

Denial try_exec_gain(void (*setup)()) {
    pid_t pid = fork();
    if (pid == 0) {
        setup();
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) _exit(3);
        static_cast<char*>(page)[0] = 1;
        _exit(mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0 ? 2 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(code == 1 || code == 2 || code == kSetupRefusedStatus) << "the probe failed: " << status;
    return code == 1 ? Denial::kRefused : code == 2 ? Denial::kAllowed : Denial::kSetupRefused;
}

void set_mdwe() {
    if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0) _exit(kSetupRefusedStatus);
}

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__riscv)
constexpr uint32_t kAuditArch = AUDIT_ARCH_RISCV64;
#endif

// A seccomp filter that fails mprotect with EACCES when its protection,
// masked, is `prot`, and (when `address` is not 0) it starts there.
void refuse_mprotect(uint32_t address, uint32_t mask, uint32_t prot) {
    const uint32_t kArgs = offsetof(struct seccomp_data, args);
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mprotect, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 1, static_cast<uint8_t>(address ? 0 : 1)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 2 * 8),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, prot, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0L, 0L) != 0)
        _exit(kSetupRefusedStatus);
}

// What a service manager's MemoryDenyWriteExecute= filter refuses: any
// mprotect that asks for execute.
void deny_execute() { refuse_mprotect(0, PROT_EXEC, PROT_EXEC); }

std::string last_line(const std::string& text) {
    std::vector<std::string> all = vtest::lines(text);
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all.empty() ? "" : all.back();
}

// The module extracts under `setup`, a host's refusal to make written memory
// executable; the probe first shows that the refusal is real. The emulator's
// own code buffer is mapped writable and executable, which such a host
// refuses it: where it cannot start, the case cannot be tried, and the skip
// says so in the emulator's words.
void expect_runs_under(void (*setup)(), const std::string& what) {
    if (vtest::uses_test_entry()) GTEST_SKIP() << "this build runs the module through the test entry: no image";
    Denial d = try_exec_gain(setup);
    if (d == Denial::kSetupRefused) GTEST_SKIP() << "this kernel refuses " << what;
    ASSERT_EQ(d, Denial::kRefused) << "under " << what << " written memory still became executable: "
                                   << "the case tests nothing";
    Fixture f;
    vtest::Run r = extract_all();
    r.before_exec = setup;
    vtest::Result result = f.run(f.sfx, r);
    if (vtest::test_runner() && result.status != 0 && result.err.find("qemu") != std::string::npos)
        GTEST_SKIP() << "qemu-user cannot run under " << what << ": its translator's code buffer is refused (\""
                     << last_line(result.err) << "\"); and it never maps the guest's code executable on "
                     << "the host, so the refusal could not reach the module there";
    f.expect_extracted(result, "under " + what);
}

TEST(ImageExec, RunsUnderMdwe) {
    expect_runs_under(set_mdwe, "MDWE, prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN), which came with Linux 6.3");
}

TEST(ImageExec, RunsWhereAFilterRefusesMprotectForExecute) {
    expect_runs_under(deny_execute, "a seccomp filter that refuses mprotect with PROT_EXEC");
}

// Under the emulator the guest's mprotect reaches the host as the
// emulator's own (qemu-user asks for read where the guest asks for read and
// execute); refused there for the module's code pages alone, the stub takes
// its other way and runs. The emulator maps its guest's pages with mmap, so
// the filter meets no call but the stub's.
TEST(ImageEmulated, RefusedCodeIsMappedFromAMemoryFile) {
    if (!vtest::test_runner()) GTEST_SKIP() << "a case for the module under an emulator: the native run has its own";
    static uint32_t base = layout_of(vtest::module_bytes()).base;
    ASSERT_NE(base, 0u);
    Fixture f;
    vtest::Run r = extract_all();
    r.before_exec = [] { refuse_mprotect(base, PROT_READ, PROT_READ); };
    vtest::Result result = f.run(f.sfx, r);
    if (result.status == kSetupRefusedStatus) GTEST_SKIP() << "this kernel refuses a seccomp filter";
    f.expect_extracted(result, "with the emulator's mprotect of the code refused");
}

}  // namespace
