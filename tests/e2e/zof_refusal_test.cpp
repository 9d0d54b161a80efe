// What zof refuses: each refusal names its file on standard error, ends with
// status 1 and leaves neither the output nor a temporary file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e/zof_e2e.h"

namespace {

using namespace zofe2e;

// One run of the table test below. The input directory already exists when setup is called, and
// setup may also put files beside it through "/../", which lands in the run's own temporary
// directory. The options come before the fixed arguments that name the input and the output, and
// message must equal the whole of standard error, so an extra warning fails the case too.
struct Refusal {
    const char* what;
    std::function<void(const std::string& in)> setup;  // fills the input directory
    Strings options;                                   // "IN" stands for the input directory
    std::string message;                               // expected on stderr; "IN" as above
    // Handed on to the run as it is. Only the last case sets it, to make a write fail partway.
    long file_size_limit = -1;
};

// The words IN and OUT of a case's text replaced by the run's paths, in one
// pass: a temporary path may itself hold either word.
std::string expand(const std::string& text, const std::string& in, const std::string& out = "") {
    std::string result;
    // The loop has no step of its own: each branch moves at past what it consumed, by 2, 3 or 1.
    // Near the end compare looks only at the characters that remain, so a lone final "I" is copied
    // as an ordinary character.
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "IN") == 0) {
            result += in;
            at += 2;
        } else if (text.compare(at, 3, "OUT") == 0) {
            result += out;
            at += 3;
        } else {
            result += text[at++];
        }
    }
    return result;
}

// For options, which may hold only IN: the output path is left empty here, so the word OUT in an
// option would vanish.
std::string replace_in(const std::string& text, const std::string& in) { return expand(text, in); }

void write(const std::string& path, const std::string& text) {
    vtest::write_file(path, vtest::string_to_bytes(text));
}

// The directory part of the long stored name: 200 + 1 + 200 + 1 + 100 = 502 bytes. With a slash
// and the nine letters of the file name it comes to 512, one over the limit. The case's setup must
// make directories of these same lengths and letters.
std::string deep_name() {
    return std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(100, 'c');
}

// A stand-in module of this processor with the marker and a variant byte.
std::string module_of_variant(char variant) {
    // The literal is split after \x7f because the E of ELF is a hexadecimal digit and would be
    // read as part of the escape. The explicit length 4 covers the magic, and the marker text
    // starts at offset 2004, after the zeros.
    std::string elf = std::string("\x7f" "ELF", 4) + std::string(2000, '\0') + "xxxvODodO?";
    // Offset 18 is the low byte of the little-endian machine field; the high byte stays zero. The
    // processor has to match the host because the cases that use this helper pass no --arch, and
    // they expect a message about the variant.
    elf[18] = static_cast<char>(zof::native_arch() == "aarch64" ? 183 : 62);  // e_machine
    // The variant is added as a counted string of one character, so a variant of '\0' still takes
    // up a byte instead of being lost as a terminator.
    return elf + std::string(1, '\0') + std::string(1, variant);
}

TEST(ZofRefusal, EachNamesItsFileAndLeavesNothing) {
    const Refusal cases[] = {
        {"file of 2 GiB",
         [](const std::string& in) {
             // The file is made empty and then only lengthened, so its size is large while nothing
             // is written to it.
             int fd = open((in + "/huge").c_str(), O_CREAT | O_WRONLY, 0644);
             // A failed ASSERT_ returns from this lambda alone; the case that called it still runs
             // on.
             ASSERT_GE(fd, 0);
             // Exactly 2147483648 bytes, the smallest size the message covers. The shift is done
             // in off_t because a 32-bit int cannot hold the result.
             ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);  // sparse: no disk used
             close(fd);
         },
         {},
         "zof: IN/./huge: file of 2 GiB or more: too large\n"},
        {"stored name over 511 bytes",
         [](const std::string& in) {
             std::string d = in;
             // Each directory is made inside the one before, so the order a, b, c matters. The
             // lengths repeat those of deep_name(), from which the expected message is built.
             for (char c : {'a', 'b', 'c'}) {
                 d += "/" + std::string(c == 'c' ? 100 : 200, c);
                 ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
             }
             write(d + "/" + std::string(9, 'd'), "x");
         },
         {},
         "zof: IN/./" + deep_name() +
             "/ddddddddd: stored name of 512 bytes is over the limit of 511\n"},
        {"entry header over 2600 bytes",
         [](const std::string& in) { write(in + "/a.txt", "x"); },
         {"--entry-comment=a.txt=" + std::string(2563, 'c')},  // 30 + 6 + 2563 + LF + 0
         "zof: IN/./a.txt: header of 2601 bytes is over the limit of 2600 (shorten its comment)\n"},
        {"main header over 2600 bytes",
         [](const std::string& in) { write(in + "/a.txt", "x"); },
         {"--comment", std::string(2561, 'c')},  // named out.exe
         "zof: archive comment: header of 2601 bytes is over the limit of 2600 (shorten its "
         "comment)\n"},
        {"module too large for the archive to start below 25000",
         [](const std::string& in) {
             // The smallest size refused, since an archive behind 25000 bytes would start at 25000
             // and not below it. The bytes are all zeros, without an ELF magic, yet the size
             // message is expected: the size has to be judged before the contents.
             Bytes big(25000, 0);
             vtest::write_file(in + "/../big-module", big);
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../big-module"},
         "zof: IN/../big-module: module of 25000 bytes is too large: the archive must start "
         "below offset 25000\n"},
        {"module that is no executable",
         [](const std::string& in) {
             write(in + "/../hostname", "myhost\n");
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../hostname"},
         "zof: IN/../hostname: not a self-extractor module: not an ELF executable\n"},
        {"executable without the module's marker",
         [](const std::string& in) {
             // The ELF magic is there, so the check for an executable passes and the missing
             // marker is what gets reported, although the machine field is zero.
             write(in + "/../other", std::string("\x7f" "ELF", 4) + std::string(2000, '\0'));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../other"},
         "zof: IN/../other: not a self-extractor module: it carries no module marker\n"},
        {"module of another processor than the one asked for",
         [](const std::string& in) {
             std::string elf = std::string("\x7f" "ELF", 4) + std::string(2000, '\0') + "xxxvODodO?";
             // The case asks for x86_64 by name, so its outcome does not hang on the processor the
             // test runs on.
             elf[18] = static_cast<char>(183);  // e_machine: aarch64
             // The file ends at the zero that closes the marker, with no variant byte behind it.
             // The mismatch of processors must be reported all the same.
             write(in + "/../arm", elf + std::string(1, '\0'));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../arm", "--arch=x86_64"},
         "zof: IN/../arm: module built for aarch64, not for x86_64 (choose with --arch)\n"},
        {"module for RISC-V where another processor is asked for",
         [](const std::string& in) {
             std::string elf = std::string("\x7f" "ELF", 4) + std::string(2000, '\0') + "xxxvODodO?";
             // 243 does not fit a signed char, hence the cast.
             elf[18] = static_cast<char>(243);  // e_machine: RISC-V
             write(in + "/../riscv", elf + std::string(1, '\0'));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../riscv", "--arch=aarch64"},
         "zof: IN/../riscv: module built for riscv64, not for aarch64 (choose with --arch)\n"},
        {"module of an unknown processor",
         [](const std::string& in) {
             std::string elf = std::string("\x7f" "ELF", 4) + std::string(2000, '\0') + "xxxvODodO?";
             // A machine for which the message has no name, so the number itself is expected in
             // it.
             elf[18] = 40;  // e_machine: 32-bit ARM
             write(in + "/../arm32", elf + std::string(1, '\0'));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../arm32", "--arch=aarch64"},
         "zof: IN/../arm32: module built for ELF machine 40, not for aarch64 (choose with --arch)\n"},
        // The variant byte behind the marker's zero: which methods the module reads.
        {"module without the solid decoder asked for a solid archive",
         [](const std::string& in) {
             write(in + "/../base", module_of_variant(kVariantBase));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../base", "--solid"},
         "zof: IN/../base: module cannot read a solid archive: it carries no LZMA2 decoder (the "
         "solid module is vododo-solid)\n"},
        {"module from before the variants asked for a solid archive",
         [](const std::string& in) {
             // A variant byte of zero must be treated like the base variant: the expected refusal
             // has the same words as in the case above.
             write(in + "/../old", module_of_variant('\0'));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../old", "--solid=0"},
         "zof: IN/../old: module cannot read a solid archive: it carries no LZMA2 decoder (the "
         "solid module is vododo-solid)\n"},
        {"solid module asked for methods 1 to 3",
         [](const std::string& in) {
             write(in + "/../solid", module_of_variant(kVariantSolid));
             write(in + "/a.txt", "x");
         },
         {"--module", "IN/../solid"},
         "zof: IN/../solid: module reads solid archives alone (methods 0, 6 and 7): pack with "
         "--solid or name the module vododo\n"},
        {"every input excluded",
         [](const std::string& in) { write(in + "/a.txt", "x"); },
         {"-x", "*"},
         "zof: nothing to pack\n"},
        {"link whose target is longer than the module's paths",
         [](const std::string& in) {
             // symlink() does not ask whether the target exists, so 600 letters will do; only the
             // length of the target counts here.
             ASSERT_EQ(symlink(std::string(600, 'x').c_str(), (in + "/long").c_str()), 0);
         },
         {},
         "zof: IN/./long: link target of 600 bytes is over the limit of 511\n"},
        {"dangling link followed",
         [](const std::string& in) { ASSERT_EQ(symlink("nowhere", (in + "/link").c_str()), 0); },
         {"-L"},
         "zof: IN/./link: symbolic link to nothing: No such file or directory\n"},
        {"link loop followed",
         [](const std::string& in) {
             ASSERT_EQ(mkdir((in + "/d").c_str(), 0755), 0);
             // The link leads from d back to the input directory, which contains d, so following
             // it would never end.
             ASSERT_EQ(symlink("..", (in + "/d/up").c_str()), 0);
         },
         {"-L"},
         "zof: IN/./d/up: symbolic link loop: the directory contains itself\n"},
        {"signature text over 75 bytes",
         [](const std::string& in) { write(in + "/a.txt", "x"); },
         {"--seal", std::string(76, 's')},
         "zof: --seal: text of 76 bytes is over the limit of 75\n"},
        {"output that cannot be written whole",
         [](const std::string& in) { write(in + "/a.txt", std::string(100000, 'x')); },
         {"-m0"},
         "zof: OUT: cannot write: File too large\n",
         50000},
    };
    // Each case gets a fresh temporary directory, so files that one setup leaves beside the input
    // cannot reach the next.
    for (const Refusal& tc : cases) {
        SCOPED_TRACE(tc.what);
        vtest::TempDir top;
        // Input and output are kept in separate directories. The listing of the output directory
        // at the end then shows only what zof left there, not the modules that setups write beside
        // the input.
        std::string in = top / "in", out_dir = top / "out";
        ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(out_dir.c_str(), 0755), 0);
        tc.setup(in);
        vtest::Run run;
        run.args = module_args();
        for (const std::string& o : tc.options) run.args.push_back(replace_in(o, in));
        // The input is packed as "." from within the directory given to -C, which is why the
        // expected messages speak of "IN/./a.txt".
        run.args.insert(run.args.end(), {"-C", in, "-o", out_dir + "/out.exe", "."});
        run.file_size_limit = tc.file_size_limit;
        vtest::Result r = vtest::run_program(ZOF_PATH, run);
        EXPECT_EQ(r.status, 1);
        // OUT becomes the full path of the output, as passed to -o, and not just its directory.
        std::string message = expand(tc.message, in, out_dir + "/out.exe");
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
        // An empty listing rules out a partial output as well as a temporary file under whatever
        // name.
        EXPECT_EQ(names_in(out_dir), Strings{});
    }
}

// The steps share one directory and build on each other: out.exe must still hold "old" after both
// refusals, and only the last call may replace it.
TEST(ZofRefusal, AnExistingOutputIsReplacedOnlyWithForce) {
    vtest::TempDir dir;
    write(dir / "a.txt", "new contents");
    write(dir / "out.exe", "old");
    vtest::Result r = run_zof({"out.exe", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zof: out.exe: exists; use --force to replace it\n");
    EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(dir / "out.exe")), "old");

    // The output as its only input: an archive of no entries is refused.
    r = run_zof({"--force", "out.exe", "out.exe"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zof: warning: out.exe: is the output file; not packed\nzof: nothing to pack\n");
    // Even with --force the old file has to survive a run that ends in a refusal.
    EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(dir / "out.exe")), "old");

    r = run_zof({"--force", "out.exe", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The exact list also shows that no temporary file stays behind after a success.
    EXPECT_EQ(names_in(dir.path()), (Strings{"a.txt", "out.exe"}));
    struct stat st;
    ASSERT_EQ(stat((dir / "out.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    vtest::Run run;
    run.args = {"-t"};
    // The new file is run to test itself, which shows that the old contents were replaced by a
    // working archive.
    vtest::Result t = vtest::run_sfx(dir / "out.exe", run);
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("Testing a.txt\n"), std::string::npos) << t.out;
}

TEST(ZofRefusal, ABreakLeavesNoPartFile) {
    vtest::TempDir dir;
    ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
    std::string block(1 << 20, 'v');
    // 64 files of 1 MiB give the run enough work for the signal to arrive while it is still busy.
    for (int i = 0; i < 64; i++) {
        // The change stays in the block, so file i starts with i + 1 letters 'a' and no two files
        // are alike.
        block[static_cast<size_t>(i)] = 'a';
        // The slash operator binds before the plus, so the number is added to the finished path:
        // part100 to part163.
        write(dir / "in/part" + std::to_string(100 + i), block);
    }
    vtest::Run run;
    run.args = module_args();
    run.args.insert(run.args.end(), {"-v", "-o", dir / "out/made.exe", "-C", dir / "in", "."});
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    // The name of the lowest numbered file, so that much of the packing should still lie ahead.
    run.signal_after = "part100";
    run.signal = SIGTERM;
    vtest::Result r = vtest::run_program(ZOF_PATH, run);
    Strings left = names_in(dir / "out");
    // Whether the signal or the end of the program comes first is a matter of timing, so both
    // outcomes are accepted, each with its own conditions.
    if (r.term_signal == SIGTERM) {
        // Ended by the signal: before the rename nothing is left, after it the
        // file is whole.
        EXPECT_TRUE(left.empty() || left == Strings{"made.exe"}) << ::testing::PrintToString(left);
        if (!left.empty()) EXPECT_EQ(vtest::run_sfx(dir / "out/made.exe", {"-t"}).status, 0);
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(left, Strings{"made.exe"});
    }
}

}  // namespace
