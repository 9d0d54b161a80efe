// The command line seen from outside: which command runs, which queries are
// asked, where files go, and the fatal ends of the argument list.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;

const char kPassword[] = "Secret";

// A.TXT, SUB\B.TXT and G.TXT, the last garbled with kPassword.
Bytes cli_archive() {
    zof::Entry g = zof::make_stored_entry("G.TXT", vtest::string_to_bytes("gamma\n"));
    g.header.entry_flags |= kFlagGarbled;
    g.header.garble_modifier = 0x11;
    zof::garble(g.data.data(), g.data.size(), kPassword, g.header.garble_modifier);
    return zof::build_archive(
        zof::make_main_header("CLI.ZOF"),
        {zof::make_stored_entry("A.TXT", vtest::string_to_bytes("alpha\n")),
         zof::make_stored_entry("SUB\\B.TXT", vtest::string_to_bytes("beta\n")), g});
}

// The files under dir, sorted, '/' between directories.
std::string files_under(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) found.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(found.begin(), found.end());
    std::string out;
    for (const std::string& f : found) out += (out.empty() ? "" : " ") + f;
    return out;
}

// What a run did, in a few words: "asks " when the default run's query came,
// then the command and its count ("list 3", "verbose 1", "test 2") or, for an
// extraction, "extract: " and the files written; or the fatal message.
std::string what_ran(const vtest::Result& r, const std::string& cwd) {
    for (const char* fatal : {"Too many arguments", "Password missing", "Usage: VODODO"})
        if (r.out.find(fatal) != std::string::npos) return fatal;
    std::string s = r.out.find("Continue extraction? ") != std::string::npos ? "asks " : "";
    std::smatch m;
    std::regex count(" +([0-9]+) file");
    std::string n = std::regex_search(r.out, m, count) ? m[1].str() : "?";
    if (r.out.find("Pathname/Comment\n") != std::string::npos) return s + "verbose " + n;
    if (r.out.find("Filename     ") != std::string::npos) return s + "list " + n;
    if (r.out.find("Testing ") != std::string::npos) return s + "test " + n;
    return s + "extract: " + files_under(cwd);
}

TEST(CommandLine, ArgumentListsAgainstWhatRunsAndTheStatus) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "cli.exe", cli_archive());
    std::vector<std::string> sixty_four(63, "NOPE");
    sixty_four.insert(sixty_four.begin(), "-l");
    sixty_four.push_back("a.txt");  // the 64th spec is still used
    std::vector<std::string> sixty_five = sixty_four;
    sixty_five.push_back("NOPE");
    std::vector<std::string> sixty_five_equal(65, "A.TXT");
    sixty_five_equal.insert(sixty_five_equal.begin(), "-l");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string ran;
    } cases[] = {
        // Command selection: l over v over t over e over x; the default asks.
        {{}, 1, "asks extract: A.TXT SUB/B.TXT"},
        {{"-x"}, 1, "extract: A.TXT SUB/B.TXT"},
        {{"-e"}, 1, "extract: A.TXT B.TXT"},
        {{"-l"}, 0, "list 3"},
        {{"-v"}, 0, "verbose 3"},
        {{"-t"}, 1, "test 2"},  // the garbled entry is skipped without a password: an error
        {{"-x", "-l"}, 0, "list 3"},
        {{"-xl"}, 0, "list 3"},
        {{"-vl"}, 0, "list 3"},
        {{"-tv"}, 0, "verbose 3"},
        {{"-et"}, 1, "test 2"},
        {{"-xe"}, 1, "extract: A.TXT B.TXT"},
        {{"-XY"}, 1, "extract: A.TXT SUB/B.TXT"},
        {{"-zL"}, 0, "list 3"},
        {{"-z"}, 1, "asks extract: A.TXT SUB/B.TXT"},
        // The first switch argument fixes the switch character.
        {{"/v", "a.txt"}, 0, "verbose 1"},
        {{"/v", "-l", "a.txt"}, 0, "verbose 1"},
        {{"-v", "/l", "a.txt"}, 0, "verbose 1"},
        {{"-", "/l", "a.txt"}, 0, "asks extract: A.TXT"},
        // The switch character twice ends the switches; the other one twice is a name.
        {{"-v", "--", "-l", "a.txt"}, 0, "verbose 1"},
        {{"--", "-l", "a.txt"}, 0, "asks extract: A.TXT"},
        {{"/v", "//", "/l", "a.txt"}, 0, "verbose 1"},
        {{"/v", "--", "a.txt"}, 0, "verbose 1"},
        // g takes the rest of its argument, in the case typed, as the password.
        {{"-t", "-g" + std::string(kPassword)}, 0, "test 3"},
        {{"-tg" + std::string(kPassword), "g.txt"}, 0, "test 1"},
        {{"-t", "-gSECRET", "g.txt"}, 1, "test 1"},  // wrong password: a data error
        {{"-gixy", "g.txt"}, 1, "asks extract: G.TXT"},  // i, x and y are password text
        {{"-g"}, 1, "Password missing"},
        {{"-tg", kPassword}, 1, "Password missing"},
        // Target directory: the first name ending in a backslash or colon, before any spec.
        {{"-x", "-y", "out/"}, 1, "extract: out/A.TXT out/SUB/B.TXT"},
        // A host path ("@" stands for the working directory's) is a name even
        // where '/' could begin switches.
        {{"@/out/", "a.txt"}, 0, "asks extract: out/A.TXT"},
        {{"@/out/", "/x", "sub/*.*"}, 0, "extract: out/SUB/B.TXT"},
        {{"/l", "//", "@/out/", "a.txt"}, 0, "list 1"},
        {{"-e", "out\\", "sub\\*.*"}, 0, "extract: out/B.TXT"},
        {{"-e", "a.txt", "out/"}, 0, "extract: A.TXT"},
        {{"-e", "X:", "a.txt"}, 0, "extract: A.TXT"},
        {{"-e", "X:", "Y:"}, 0, "extract: "},
        // At most 64 file specs, counted before repeats are folded.
        {sixty_four, 0, "list 1"},
        {sixty_five, 1, "Too many arguments"},
        {sixty_five_equal, 1, "Too many arguments"},
        {{"-l", "a.txt", "A.TXT", "a.TXT"}, 0, "list 1"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += " " + a;
        vtest::TempDir cwd;
        vtest::Run run;
        for (const std::string& a : c.args)
            run.args.push_back(a[0] == '@' ? cwd.path() + a.substr(1) : a);
        run.input = "y\ny\ny\n";
        run.cwd = cwd.path();
        vtest::Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(what_ran(r, cwd.path()), c.ran) << joined << "\n" << r.out;
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.out;
        EXPECT_EQ(r.err, "") << joined;
    }
}

TEST(CommandLine, FatalArgumentsPrintOnlyTheirMessageAndTheBannerWhereDue) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "fatal.exe", cli_archive());
    std::vector<std::string> too_many(65, "X");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {too_many, "\nToo many arguments\n"},  // before the banner
        {{"-g"}, vtest::banner(sfx) + "\nPassword missing\n"},  // after it, archive unread
        {{"-lg"}, vtest::banner(sfx) + "\nPassword missing\n"},
    };
    for (const Case& c : cases) {
        vtest::Result r = vtest::run_sfx(sfx, c.args, "y\n");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
    }
}

// With q and y the console shows nothing, not even the banner or a fatal
// message; only the exit status tells the outcome.
TEST(CommandLine, QuietWithYesPrintsNothingAndTheStatusTellsTheOutcome) {
    vtest::TempDir dir;
    Bytes good = cli_archive();
    std::string sfx = vtest::write_sfx(dir / "quiet.exe", good);
    Bytes file = vtest::read_file(sfx);
    // The first entry header's name byte damaged: "Header data error".
    size_t name_at = vtest::bytes_to_string(file).find("A.TXT");
    std::string damaged = vtest::write_file(dir / "damaged.exe", vtest::damage::flip(file, name_at, 0x20), true);
    struct Case {
        std::string sfx;
        std::vector<std::string> args;
        int status;
        bool silent;
    } cases[] = {
        {sfx, {"-qy", "-tgSecret"}, 0, true},
        {sfx, {"-q", "-y", "-gSecret"}, 0, true},
        {sfx, {"-yq", "-tgWRONG"}, 1, true},  // a data error: "Found ... error(s)!" unseen
        {sfx, {"-qyg"}, 1, true},             // "Password missing" unseen
        {damaged, {"-qyl"}, 1, true},
        {sfx, {"-q", "-tgSecret"}, 0, false},  // q alone has no effect
        {damaged, {"-ql"}, 1, false},
    };
    for (const Case& c : cases) {
        vtest::TempDir cwd;
        vtest::Run run;
        run.args = c.args;
        run.input = "y\n";
        run.cwd = cwd.path();
        vtest::Result r = vtest::run_sfx(c.sfx, run);
        std::string what = c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, c.status) << what;
        if (c.silent)
            EXPECT_EQ(r.out, "") << what;
        else
            EXPECT_EQ(r.out.rfind(vtest::banner(c.sfx), 0), 0u) << what << "\n" << r.out;
        EXPECT_EQ(r.err, "") << what;
    }
}

}  // namespace

namespace {

// The program's own path is a host path: a backslash in its name is part of
// the name, not a DOS separator.
TEST(CommandLine, ProgramNamedWithABackslashOpensItself) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "odd\\name.run", cli_archive());
    vtest::Result r = vtest::run_sfx(sfx, {"-l"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, vtest::banner(sfx).size()), vtest::banner(sfx));
    EXPECT_NE(r.out.find("Processing archive: " + vtest::shown_path(sfx) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     3 files"), std::string::npos) << r.out;
}

}  // namespace
