// The one pass over the archive: the report before the entries, the turn of
// each entry by command and selection, and the lines that close the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;

const uint32_t kArchiveTime = zof::dos_time(2010, 11, 12, 13, 14, 16);

std::string opening(const std::string& sfx) {
    return vtest::banner(sfx) + "Processing archive: " + vtest::shown_path(sfx) + "\n" +
           "Archive date      : 2010-11-12 13:14:16\n";
}

vtest::Result run_in(const vtest::TempDir& cwd, const std::string& sfx,
                     const std::vector<std::string>& args, const std::string& input) {
    vtest::Run run;
    run.args = args;
    run.input = input;
    run.cwd = cwd.path();
    vtest::Result r = vtest::run_sfx(sfx, run);
    EXPECT_EQ(r.err, "");
    return r;
}

TEST(Pass, ArchiveWithoutEntriesEndsWithZeroFilesForEveryCommand) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(
        dir / "empty.exe", zof::build_archive(zof::make_main_header("E.ZOF", "", kArchiveTime), {}));
    struct Case {
        std::vector<std::string> args;
        std::string between;  // what stands between the archive date and the count
    } cases[] = {
        {{"-l"}, ""}, {{"-v"}, ""}, {{"-t"}, ""}, {{"-x"}, ""},
        {{"-e"}, ""}, {{"-l", "*.txt"}, ""}, {{}, "Continue extraction? "},
    };
    for (const Case& c : cases) {
        vtest::TempDir cwd;
        vtest::Result r = run_in(cwd, sfx, c.args, "y\n");
        EXPECT_EQ(r.out, opening(sfx) + c.between + "     0 file(s)\n") << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

// The archive comment is shown as stored with switch a, else with control
// bytes other than tab, CR and LF masked; a foreign host's bytes lose bit 7
// first, so that 0x9B becomes the escape byte.
TEST(Pass, ArchiveCommentMaskingAndSwitchA) {
    const std::string stored = "\x1b[1mBold\x1b[0m\tTab\r\n\x07\x0c\xe9t\xe9\x9b\n";
    struct Case {
        uint8_t host;
        const char* arg;
        std::string shown;
    } cases[] = {
        {0, "-l", "?[1mBold?[0m\tTab\r\n??\xe9t\xe9\x9b\n"},
        {0, "-la", stored},
        {2, "-l", "?[1mBold?[0m\tTab\r\n??iti?\n"},
        {2, "-al", "\x1b[1mBold\x1b[0m\tTab\r\n\x07\x0citi\x1b\n"},
    };
    vtest::TempDir dir;
    for (const Case& c : cases) {
        zof::HeaderFields main = zof::make_main_header("C.ZOF", stored, kArchiveTime);
        main.host_os = c.host;
        std::string sfx = vtest::write_sfx(dir / "comment.exe", zof::build_archive(main, {}));
        vtest::Result r = run_in(dir, sfx, {c.arg}, "");
        EXPECT_EQ(r.out, opening(sfx) + c.shown + "     0 file(s)\n") << int(c.host) << c.arg;
    }
}

// Entries that no spec selects are passed over in silence; those handled are
// counted, a data error counts as handled and as an error, a skipped entry
// does not count, and one skipped for want of the password is an error.
TEST(Pass, EachEntryByCommandAndSelection) {
    zof::Entry bad = zof::make_stored_entry("BAD.TXT", vtest::string_to_bytes("bad\n"));
    bad.header.original_crc ^= 1;
    zof::Entry bad2 = zof::make_stored_entry("DOCS\\BAD2.BIN", vtest::string_to_bytes("bad2\n"));
    bad2.header.original_crc ^= 1;
    zof::Entry locked = zof::make_stored_entry("LOCKED.TXT", vtest::string_to_bytes("x"));
    locked.header.entry_flags |= kFlagGarbled;
    const std::vector<zof::Entry> entries = {
        zof::make_stored_entry("A.TXT", vtest::string_to_bytes("alpha\n")), bad,
        zof::make_stored_entry("DOCS\\C.BIN", vtest::string_to_bytes("gamma")), locked, bad2};
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(
        dir / "loop.exe", zof::build_archive(zof::make_main_header("L.ZOF", "", kArchiveTime), entries));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> handled;  // the names after "Testing " or "Extracting "
        std::string tail;
        int status;
    } cases[] = {
        {{"-ti", "*.bin"}, {"DOCS\\C.BIN", "DOCS\\BAD2.BIN"}, "     2 file(s)\n\nFound     1 error(s)!\n", 1},
        {{"-ti", "a.txt"}, {"A.TXT"}, "     1 file(s)\n", 0},
        {{"-ti", "nothing"}, {}, "     0 file(s)\n", 0},
        {{"-tip"}, {"A.TXT", "BAD.TXT"}, "     2 file(s)\n\nFound     2 error(s)!\n", 1},
        {{"-ti"}, {"A.TXT", "BAD.TXT", "DOCS\\C.BIN", "DOCS\\BAD2.BIN"},
         "     4 file(s)\n\nFound     3 error(s)!\n", 1},
        {{"-eyi", "*.txt"}, {"A.TXT", "BAD.TXT"}, "     2 file(s)\n\nFound     2 error(s)!\n", 1},
        {{"-xyi", "docs\\*.*"}, {"DOCS\\C.BIN", "DOCS\\BAD2.BIN"},
         "     2 file(s)\n\nFound     1 error(s)!\n", 1},
    };
    for (const Case& c : cases) {
        vtest::TempDir cwd;
        vtest::Result r = run_in(cwd, sfx, c.args, "");
        std::string joined = c.args[0] + " " + c.args.back();
        std::vector<std::string> handled;
        for (const std::string& line : vtest::lines(r.out))
            for (const char* verb : {"Testing ", "Extracting "})
                if (line.rfind(verb, 0) == 0) handled.push_back(line.substr(strlen(verb)));
        EXPECT_EQ(handled, c.handled) << joined;
        ASSERT_GE(r.out.size(), c.tail.size()) << joined;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << joined;
        EXPECT_EQ(r.status, c.status) << joined;
        // The garbled entry is announced only when it is selected.
        bool locked_selected = c.args.size() == 1 || c.args.back() == "*.txt";
        EXPECT_EQ(r.out.find("File is encrypted, Skipped LOCKED.TXT\n") != std::string::npos,
                  locked_selected) << joined;
    }
}

// The default run asks after the comment and before any entry; a no ends
// the run there.
TEST(Pass, DefaultRunAsksAfterTheComment) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(
        dir / "ask.exe",
        zof::build_archive(zof::make_main_header("A.ZOF", "Hello\n", kArchiveTime),
                           {zof::make_stored_entry("A.TXT", vtest::string_to_bytes("alpha\n"))}));
    vtest::TempDir cwd;
    vtest::Result no = run_in(cwd, sfx, {}, "n\n");
    EXPECT_EQ(no.out, opening(sfx) + "Hello\nContinue extraction? ");
    EXPECT_EQ(no.status, 1);
    vtest::Result yes = run_in(cwd, sfx, {}, "y\n");
    EXPECT_EQ(yes.out.rfind(opening(sfx) + "Hello\nContinue extraction? Extracting A.TXT\n", 0), 0u)
        << yes.out;
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(vtest::read_file(cwd / "A.TXT"), vtest::string_to_bytes("alpha\n"));
}

// The counts do not wrap at 16 bits: 65536 failed entries must not end the
// run as if nothing had gone wrong.
TEST(Pass, CountsOf65536EntriesDoNotWrap) {
    zof::Entry failing = zof::make_stored_entry("A", {});
    failing.header.original_crc = 1;  // a check over no bytes gives 0
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(
        dir / "many.exe", zof::build_archive(zof::make_main_header("M.ZOF", "", kArchiveTime),
                                             std::vector<zof::Entry>(65536, failing)));
    vtest::Result r = run_in(dir, sfx, {"-ti"}, "");
    EXPECT_EQ(r.status, 1);
    const std::string tail = "\n 65536 file(s)\n\nFound 65536 error(s)!\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

}  // namespace
