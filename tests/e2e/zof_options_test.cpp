// zof's options, seen through the files it makes and the real module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "e2e/zof_e2e.h"
#include "pack/cli.h"

namespace {

using namespace zofe2e;

void write(const std::string& path, const std::string& text) {
    vtest::write_file(path, vtest::string_to_bytes(text));
}

// docs/a.txt, docs/b.bin, docs/empty/, notes.txt: small, compressible.
void make_docs(const std::string& root) {
    // ASSERT returns from this helper and not from the calling test, so a failure here is recorded
    // while the caller carries on with an incomplete tree.
    ASSERT_EQ(mkdir((root + "/docs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/docs/empty").c_str(), 0755), 0);
    std::string text;
    // Each line is 20 bytes, or 21 when i % 17 has two digits, which happens 161 times, so text is
    // 8161 bytes long and repeats after 17 lines.
    for (int i = 0; i < 400; i++) text += "line " + std::to_string(i % 17) + " of the notes\n";
    write(root + "/docs/a.txt", text);
    // The explicit length 3 keeps the leading NUL. Built from the bare literal, the string would
    // end there and be empty.
    write(root + "/docs/b.bin", text.substr(0, 3000) + std::string("\0\x80\xff", 3));
    write(root + "/notes.txt", text.substr(100));
}

Strings entry_names(const std::vector<ReadEntry>& headers) {
    Strings names;
    // Index 0 is skipped because read_headers puts the main header, which carries the archive's
    // own name, ahead of the entries.
    for (size_t i = 1; i < headers.size(); i++) names.push_back(headers[i].name);
    return names;
}

// The parameter is the number put after -m when packing.
class ZofGarble : public ::testing::TestWithParam<int> {};

TEST_P(ZofGarble, EveryEntryNeedsThePassword) {
    // The archive goes to a directory of its own because "." packs whatever lies in src, and src
    // is later compared with the extracted tree.
    vtest::TempDir src, work;
    make_docs(src.path());
    std::string sfx = work / "locked.exe";
    vtest::Result packed = run_zof({"-m" + std::to_string(GetParam()), "-p", "pass word",
                                    "--seed=7", "-C", src.path(), sfx, "."});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<ReadEntry> headers = read_headers(vtest::read_file(sfx));
    // The main header plus docs, a.txt, b.bin, empty and notes.txt.
    ASSERT_EQ(headers.size(), 6u);
    std::set<int> modifiers;
    for (size_t i = 1; i < headers.size(); i++) {
        EXPECT_EQ(headers[i].entry_flags & kFlagGarbled, kFlagGarbled) << headers[i].name;
        if (GetParam() != 0 && headers[i].entry_type != kTypeDirectory)
            EXPECT_NE(headers[i].method, 0) << headers[i].name;  // garbled after packing
        // Five one-byte values can coincide by chance, so the check below asks for three distinct
        // ones and not five. The fixed seed makes the draw the same on each run.
        modifiers.insert(headers[i].garble_modifier);
    }
    EXPECT_GT(modifiers.size(), 2u);  // each entry draws its own

    vtest::TempDir without;
    vtest::Run run;
    run.args = {"-x", "-y"};
    run.cwd = without.path();
    vtest::Result r = vtest::run_sfx(sfx, run);
    EXPECT_NE(r.out.find("File is encrypted, Skipped docs\\a.txt\n"), std::string::npos) << r.out;
    // Directory entries are garbled too, so even docs must not appear. The listing includes dot
    // files, so a leftover temporary file would also show.
    EXPECT_EQ(names_in(without.path()), Strings{});

    vtest::TempDir with;
    // The password is attached to -g within a single argument, its space included.
    run.args = {"-x", "-y", "-gpass word"};
    run.cwd = with.path();
    r = vtest::run_sfx(sfx, run);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_same_tree(src.path(), with.path());
}

// The generator names the instances m0 and m1. googletest accepts only letters, digits and
// underscores in these names.
INSTANTIATE_TEST_SUITE_P(Methods, ZofGarble, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "m" + std::to_string(p.param);
                         });

TEST(ZofOptions, TextEntriesAndCommentsReachTheModule) {
    vtest::TempDir src, work;
    make_docs(src.path());
    write(work / "b-comment", "Binary sample,\ntwo lines");
    std::string sfx = work / "notes.exe";
    // With -o naming the output, both trailing operands are inputs; the other tests pass the
    // output as the first operand. Entry options take paths with '/', although the archive stores
    // them with '\'. The pattern *.txt has no directory part, yet it must also match docs/a.txt.
    vtest::Result packed = run_zof({"-t", "*.txt", "-c", "Release notes 1.0",
                                    "--entry-comment=docs/a.txt=Read me first",
                                    "--entry-comment-file=docs/b.bin=" + work / "b-comment", "-C",
                                    src.path(), "-o", sfx, "docs", "notes.txt"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<ReadEntry> headers = read_headers(vtest::read_file(sfx));
    EXPECT_EQ(entry_names(headers),
              (Strings{"docs", "docs\\a.txt", "docs\\b.bin", "docs\\empty", "notes.txt"}));
    EXPECT_EQ(headers[0].name, "notes.exe");
    // The comment was given without a line end; the header holds it with one added.
    EXPECT_EQ(headers[0].comment, "Release notes 1.0\n");
    const uint8_t types[] = {kTypeDirectory, kTypeText, kTypeBinary, kTypeDirectory, kTypeText};
    for (size_t i = 1; i < headers.size(); i++)
        EXPECT_EQ(headers[i].entry_type, types[i - 1]) << headers[i].name;

    vtest::Result r = vtest::run_sfx(sfx, {"-v"}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t date = r.out.find("Archive date      : ");
    // This has to be fatal: with date at npos both searches below would return npos and compare
    // equal, and the check would pass without finding anything.
    ASSERT_NE(date, std::string::npos) << r.out;
    // The two positions agree only if the comment starts right after the line end of the date
    // line, with nothing between them.
    EXPECT_EQ(r.out.find("\nRelease notes 1.0\n", date), r.out.find('\n', date)) << r.out;
    EXPECT_NE(r.out.find("docs\\a.txt  \nRead me first\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("docs\\b.bin  \nBinary sample,\ntwo lines\n"), std::string::npos) << r.out;
}

TEST(ZofOptions, SameInputsGiveTheSameBytes) {
    vtest::TempDir src;
    make_docs(src.path());
    // Each run packs into a fresh directory but keeps the name same.exe, because the main header
    // records the output's base name and another name would change the bytes.
    auto pack = [&](const Strings& extra) {
        vtest::TempDir work;
        Strings args = extra;
        args.insert(args.end(), {"-C", src.path(), work / "same.exe", "."});
        vtest::Result r = run_zof(args);
        // A fatal ASSERT cannot be used here, as it needs a function returning void and this
        // lambda returns the bytes.
        EXPECT_EQ(r.status, 0) << r.err;
        return vtest::read_file(work / "same.exe");
    };
    for (const Strings& options :
         {Strings{}, Strings{"-m3", "-t", "*.txt", "-c", "note"},
          Strings{"-p", "secret", "--seed", "99"}, Strings{"--seal", "Shipped by VODODO"}}) {
        Bytes first = pack(options);
        // The archive is searched for from offset 14000, so a longer file rules out two empty or
        // cut-off results that merely equal each other.
        EXPECT_GT(first.size(), 14000u);
        EXPECT_EQ(first, pack(options)) << ::testing::PrintToString(options);
    }
    // Shows that the seed takes effect; if it were ignored, the equality above would prove nothing
    // about it.
    EXPECT_NE(pack({"-p", "secret", "--seed", "99"}), pack({"-p", "secret", "--seed", "100"}));
    // Compressing side by side changes nothing.
    EXPECT_EQ(pack({"-j1", "-p", "secret", "--seed", "5"}),
              pack({"-j8", "-p", "secret", "--seed", "5"}));
}

TEST(ZofOptions, SealedFilesVerifyInTheModule) {
    vtest::TempDir src, work;
    make_docs(src.path());
    std::string sfx = work / "sealed.exe";
    vtest::Result packed = run_zof({"--seal", "Shipped by VODODO", "-C", src.path(), sfx, "."});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // The secured flag sits in the main header, index 0. The mask leaves other flags free to be
    // set.
    EXPECT_EQ(read_headers(vtest::read_file(sfx))[0].entry_flags & kFlagSecured, kFlagSecured);
    vtest::Result r = vtest::run_sfx(sfx, {"-t"}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("*** Verifying ZOF-SECURITY envelope ... Valid envelope!\n"),
              std::string::npos)
        << r.out;
    const std::string tail =
        "\n*** Valid ZOF-SECURITY envelope signature:\n*** Shipped by VODODO\n";
    // Guards the subtraction below: it is unsigned, so a shorter output would wrap and make substr
    // throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(ZofOptions, ExcludesLinksAndOldTimes) {
    vtest::TempDir src, work;
    make_docs(src.path());
    write(src / "docs/build.o", "object");
    // Link targets are resolved from the directory holding the link, so both lead into src
    // wherever the temporary directory lies.
    ASSERT_EQ(symlink("docs/a.txt", (src / "linked.txt").c_str()), 0);
    ASSERT_EQ(symlink("docs", (src / "linked-dir").c_str()), 0);
    struct timespec old[2] = {{86400, 0}, {86400, 0}};  // 1970
    ASSERT_EQ(utimensat(AT_FDCWD, (src / "notes.txt").c_str(), old, 0), 0);
    std::string sfx = work / "x.exe";
    // For zof -x takes a pattern to exclude, while for the module it extracts. *.o applies at any
    // depth, so build.o is missing under linked-dir as well; docs/empty names one path, so
    // linked-dir\empty, the same directory reached through the link, stays.
    vtest::Result r =
        run_zof({"-L", "-x", "*.o", "--exclude=docs/empty", "-C", src.path(), sfx, "."});
    ASSERT_EQ(r.status, 0) << r.err;
    // The DOS time is clamped without a word: the extension keeps the exact one.
    EXPECT_EQ(r.err, "");
    std::vector<ReadEntry> headers = read_headers(vtest::read_file(sfx));
    EXPECT_EQ(entry_names(headers),
              (Strings{"docs", "docs\\a.txt", "docs\\b.bin", "linked-dir", "linked-dir\\a.txt",
                       "linked-dir\\b.bin", "linked-dir\\empty", "linked.txt", "notes.txt"}));
    // notes.txt sorts last. Its time, 2 January 1970 UTC, lies before 1980, where DOS times begin.
    EXPECT_EQ(headers.back().modified_time, zof::dos_time(1980, 1, 1, 0, 0, 0));
    // The followed link holds the file it points to.
    EXPECT_EQ(headers[8].original_size, headers[2].original_size);
}

// Without --module, --arch takes the module built for that processor: in the
// build tree the machine's own beside zof, another one in ARCH/ beside it
// (built on x86-64 where the cross compiler is installed).
TEST(ZofOptions, ArchTakesTheModuleBuiltForThatProcessor) {
    if (vtest::uses_test_entry()) GTEST_SKIP() << "this build makes no module to take";
    std::string dir = ZOF_PATH;
    // Keeps the final slash. Without any slash, npos + 1 wraps to 0 and dir becomes empty, which
    // means the current directory.
    dir.erase(dir.rfind('/') + 1);
    vtest::TempDir work;
    write(work / "a.txt", "x");
    for (const std::string arch : {"x86_64", "aarch64", "riscv64"}) {
        SCOPED_TRACE(arch);
        std::string module = dir + (arch == zof::native_arch() ? "" : arch + "/") + "vododo";
        vtest::Run run;
        run.args = {"--arch=" + arch, "-C", work.path(), "-o", work / (arch + ".run"), "a.txt"};
        // Calls run_program directly because run_zof may add its own --arch and --module, which
        // would bypass the lookup under test.
        vtest::Result r = vtest::run_program(ZOF_PATH, run);
        // A processor without a built module still tests something: the exact message and status
        // 1.
        if (access(module.c_str(), F_OK) != 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "zof: " + module + ": cannot read the module: No such file or directory "
                             "(name one with --module)\n");
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes made = vtest::read_file(work / (arch + ".run")), built = vtest::read_file(module);
        // The three-iterator std::equal below reads built.size() bytes from made, so made must be
        // at least that long.
        ASSERT_GE(made.size(), built.size());
        EXPECT_EQ(zof::module_machine(made), arch);
        EXPECT_TRUE(std::equal(built.begin(), built.end(), made.begin()));
    }
}

TEST(ZofOptions, HelpAndManPageDocumentEveryOption) {
    vtest::Run run;
    run.args = {"--help"};
    vtest::Result help = vtest::run_program(ZOF_PATH, run);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, zof::help_text());
    std::ifstream man(std::string(VODODO_SOURCE_DIR) + "/docs/zof.1");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string page((std::istreambuf_iterator<char>(man)), std::istreambuf_iterator<char>());
    // A man page that cannot be opened also gives an empty string, so it stops here instead of
    // failing once per option.
    ASSERT_FALSE(page.empty());
    for (const std::string& name : zof::long_option_names()) {
        EXPECT_NE(help.out.find("--" + name), std::string::npos) << name;
        std::string roff = "\\-\\-";  // roff writes each '-' of an option as "\-"
        // For example, entry-comment becomes \-\-entry\-comment.
        for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(roff), std::string::npos) << roff;
    }
    run.args = {"--version"};
    vtest::Result version = vtest::run_program(ZOF_PATH, run);
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can match only at the start, so further version lines may follow.
    EXPECT_EQ(version.out.rfind("zof (VODODO) 2.41\n", 0), 0u) << version.out;
    run.args = {"--frobnicate"};
    vtest::Result wrong = vtest::run_program(ZOF_PATH, run);
    // Wrong usage exits with 2, unlike the 1 given for a module that cannot be read.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err,
              "zof: unrecognized option '--frobnicate'\nTry 'zof --help' for more information.\n");
}

}  // namespace
