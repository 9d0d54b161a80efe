// Installers: a self-extracting file that zof made with --run executes its
// setup program after a default run without an error, and at no other time.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "e2e/zof_e2e.h"
#include "pack/seal.h"
#include "pack/whole_check.h"

namespace {

using namespace zofe2e;
using vtest::Result;

using vtest::TempDir;

// Writes its arguments, VODODO_ARCHIVE and its working directory to the file
// its first argument names, then ends with the status its second argument
// gives. With "wait" as its third argument it first says so and reads a line
// of its standard input, which never comes: only a signal ends it.
const char kSetupScript[] =
    "#!/bin/sh\n"
    "marker=$1\n"
    "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done\n"
    "  echo \"archive=$VODODO_ARCHIVE\"; echo \"cwd=$(pwd -P)\"; } > \"$marker\"\n"
    "if [ \"$3\" = wait ]; then echo 'setup waits'; read line; fi\n"
    "exit \"$2\"\n";

std::string real(const std::string& path) {
    char buf[4096];
    return realpath(path.c_str(), buf) ? buf : path;
}

std::string contents(const std::string& path) { return vtest::bytes_to_string(vtest::read_file(path)); }

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// Counts the breaks it takes, a line each; a SIGTERM ends it with status 3
// after the count. It waits on its standard input, which never ends.
const char kCountingScript[] =
    "#!/bin/sh\n"
    "n=0\n"
    "trap 'n=$((n+1)); echo \"break $n\"' INT\n"
    "trap 'echo \"breaks $n\"; exit 3' TERM\n"
    "echo 'setup waits'\n"
    "while :; do read line; done\n";

// Packs setup.sh (executable) and docs/readme.txt into dir/setup.run, with
// the setup program's options.
std::string make_installer(const TempDir& dir, const Strings& options, const char* script = kSetupScript) {
    std::string src = dir / "src";
    mkdir(src.c_str(), 0755);
    mkdir((src + "/docs").c_str(), 0755);
    vtest::write_file(src + "/setup.sh", vtest::string_to_bytes(script), true);
    vtest::write_file(src + "/docs/readme.txt", vtest::string_to_bytes("read me\n"));
    Strings args = options;
    for (const char* a : {"-q", "-f", "-C"}) args.push_back(a);
    args.push_back(src);
    args.push_back(dir / "setup.run");
    args.push_back(".");
    Result r = run_zof(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / "setup.run";
}

// --run setup.sh with the marker, an exit status and more arguments.
Strings run_options(const TempDir& dir, const std::string& status, const Strings& more = {}) {
    Strings o = {"--run", "setup.sh", "--run-arg", dir / "marker", "--run-arg", status};
    for (const std::string& m : more) {
        o.push_back("--run-arg");
        o.push_back(m);
    }
    return o;
}

// TMPDIR for the runs of one test, the earlier value back afterwards.
struct TmpdirSet : vtest::EnvSet {
    explicit TmpdirSet(const char* value) : EnvSet("TMPDIR", value) {}
};

std::string line_value(const std::string& text, const std::string& key) {
    for (const std::string& l : vtest::lines(text))
        if (l.compare(0, key.size() + 1, key + "=") == 0) return l.substr(key.size() + 1);
    return "<none>";
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Installer, DefaultRunShowsTheProgramFirstAndEndsWithItsStatus) {
    struct Case {
        Strings args;
        std::string input;
        const char* shown_before;  // the announcement comes before this
    };
    const Case cases[] = {
        {{}, "y\ny\ny\n", "Continue extraction? "},  // and yes to the directories
        {{"-y"}, "", "Extracting"},
        {{"-y", "out\\"}, "", "Extracting"},  // a typed target directory
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string sfx = make_installer(dir, run_options(dir, "3", {"", "two words", "*"}));
        make_dir(dir / "cwd");
        vtest::Run run;
        run.args = c.args;
        run.input = c.input;
        run.cwd = dir / "cwd";
        Result r = vtest::run_sfx(sfx, run);
        std::string where = c.args.empty() ? "query" : c.args.back();
        EXPECT_EQ(r.status, 3) << where << r.out;
        std::string announced = "Setup program     : setup.sh " + dir / "marker" + " 3  two words *\n";
        size_t at = r.out.find(announced);
        ASSERT_NE(at, std::string::npos) << where << r.out;
        EXPECT_LT(at, r.out.find(c.shown_before)) << where;
        EXPECT_GT(at, r.out.find("Archive date      : ")) << where;
        EXPECT_TRUE(ends_with(r.out, " file(s)\nRunning setup.sh\n")) << where << r.out;
        EXPECT_EQ(r.err, "");

        std::string marker = contents(dir / "marker");
        EXPECT_EQ(vtest::lines(marker),
                  (Strings{"argc=5", "arg=" + dir / "marker", "arg=3", "arg=", "arg=two words", "arg=*",
                           "archive=" + vtest::shown_path(sfx),
                           "cwd=" + real(dir / "cwd") + (c.args.size() == 2 ? "/out" : "")}))
            << where;
    }
}

TEST(Installer, TemporaryDirectoryIsPrivateAndRemovedAfterTheProgram) {
    TempDir dir;
    std::string sfx = make_installer(dir, [&] {
        Strings o = run_options(dir, "0");
        o.push_back("--temporary");
        return o;
    }());
    make_dir(dir / "tmp");
    make_dir(dir / "cwd");
    // Under $TMPDIR, and under /tmp without it.
    for (const char* tmpdir : {"tmp", ""}) {
        std::string base = tmpdir[0] ? real(dir / tmpdir) : "/tmp";
        TmpdirSet env(tmpdir[0] ? base.c_str() : nullptr);
        vtest::Run run;
        run.args = {"-y"};
        run.cwd = dir / "cwd";
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string cwd = line_value(contents(dir / "marker"), "cwd");
        EXPECT_EQ(cwd.compare(0, base.size() + 8, base + "/vododo-"), 0) << cwd;
        EXPECT_FALSE(exists(cwd)) << cwd;
        EXPECT_EQ(vtest::tree(dir / "cwd"), Strings{}) << "nothing extracted in place";
        EXPECT_EQ(vtest::tree(dir / "tmp"), Strings{});
    }
}

TEST(Installer, TemporaryDirectoryMadeByTheRunIsPrivate) {
    TempDir dir;
    // The program's status tells whether its working directory is 0700.
    std::string src = dir / "src";
    make_dir(src);
    vtest::write_file(src + "/mode.sh",
                      vtest::string_to_bytes("#!/bin/sh\n[ \"$(stat -c %a .)\" = 700 ]\n"), true);
    Result packed = run_zof({"--run", "mode.sh", "--temporary", "-q", "-C", src, dir / "mode.run", "."});
    ASSERT_EQ(packed.status, 0) << packed.err;
    make_dir(dir / "tmp");
    TmpdirSet env(real(dir / "tmp").c_str());
    Result r = vtest::run_sfx(dir / "mode.run", {"-y"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Running mode.sh\n"), std::string::npos) << r.out;
    EXPECT_EQ(vtest::tree(dir / "tmp"), Strings{});
}

// The default run with -y; its standard input stays open, so that a setup
// program reading it waits.
vtest::Run waiting_run() {
    vtest::Run run;
    run.args = {"-y"};
    run.keep_input_open = true;
    return run;
}

TEST(Installer, BreakDuringTheProgramIsPassedOnAndTheDirectoryRemoved) {
    for (int sig : {SIGINT, SIGTERM}) {
        TempDir dir;
        Strings o = run_options(dir, "0", {"wait"});
        o.push_back("--temporary");
        std::string sfx = make_installer(dir, o);
        make_dir(dir / "tmp");
        TmpdirSet env(real(dir / "tmp").c_str());
        vtest::Run run = waiting_run();
        run.signal = sig;
        run.signal_after = "setup waits\n";
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_FALSE(r.timed_out) << strsignal(sig);
        EXPECT_EQ(r.status, 128 + sig) << strsignal(sig) << r.out;
        EXPECT_TRUE(exists(dir / "marker")) << strsignal(sig);
        EXPECT_EQ(r.out.find("Break signaled!"), std::string::npos) << r.out;
        EXPECT_EQ(vtest::tree(dir / "tmp"), Strings{}) << strsignal(sig);
    }
}

// A closed output (SIGPIPE) and the CPU time limit (SIGXCPU) in the middle
// of the extraction end the run as a break does: the temporary directory is
// removed with the partial file in it, and nothing runs.
TEST(Installer, ClosedOutputOrCpuLimitDuringTheExtractionRemovesTheDirectory) {
    for (int sig : {SIGPIPE, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        std::string src = dir / "src";
        make_dir(src);
        vtest::write_file(src + "/setup.sh", vtest::string_to_bytes(kSetupScript), true);
        Bytes big(24u << 20);
        uint32_t x = 1;
        for (uint8_t& b : big) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
        vtest::write_file(src + "/big.bin", big);
        Strings args = run_options(dir, "0");
        for (const char* a : {"--temporary", "-m0", "-q", "-C"}) args.push_back(a);
        for (const std::string& a : {src, dir / "setup.run", std::string(".")}) args.push_back(a);
        Result packed = run_zof(args);
        ASSERT_EQ(packed.status, 0) << packed.err;
        make_dir(dir / "tmp");
        TmpdirSet env(real(dir / "tmp").c_str());
        vtest::Run run;
        run.args = {"-y"};
        const char* mid_file = "  25165824 bytes,    0%\b\b\b\b\b";
        if (sig == SIGPIPE) {
            run.close_output_after = mid_file;
        } else {
            run.signal = sig;
            run.signal_after = mid_file;
        }
        Result r = vtest::run_sfx(dir / "setup.run", run);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_FALSE(exists(dir / "marker"));
        EXPECT_EQ(vtest::tree(dir / "tmp"), Strings{});
        if (sig == SIGXCPU) EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out;
    }
}

// A break that the module alone is sent is passed on; one typed at its
// terminal reaches the program from there already, and nothing more is
// passed on. For the terminal the module is held stopped until the program
// has taken its break, so that one passed on after it would be counted on
// its own. A SIGTERM to the module alone then ends the program with the
// count, and the module its run with the program's status.
TEST(Installer, ProgramTrappingABreakGetsItOnce) {
    using Control = vtest::RunControl;
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "typed at the terminal" : "sent to the module");
        if (terminal) {
            int probe = posix_openpt(O_RDWR | O_NOCTTY);
            if (probe < 0) GTEST_SKIP() << "no pseudo-terminal here (/dev/ptmx): the terminal case is not run";
            close(probe);
        }
        TempDir dir;
        std::string sfx = make_installer(dir, {"--run", "setup.sh", "--temporary"}, kCountingScript);
        make_dir(dir / "tmp");
        TmpdirSet env(real(dir / "tmp").c_str());
        vtest::Run run = waiting_run();
        run.own_terminal = terminal;
        if (terminal) {
            run.on_output = {{"setup waits\n",
                              [](const Control& c) {
                                  c.stop();
                                  c.type("\x03");
                              }},
                             {"break 1\n", [](const Control& c) {
                                  c.resume();
                                  kill(c.pid, SIGTERM);
                              }}};
        } else {
            run.on_output = {{"setup waits\n", [](const Control& c) { kill(c.pid, SIGINT); }},
                             {"break 1\n", [](const Control& c) { kill(c.pid, SIGTERM); }}};
        }
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(ends_with(r.out, "Running setup.sh\nsetup waits\nbreak 1\nbreaks 1\n")) << r.out;
        EXPECT_EQ(r.out.find("Break signaled!"), std::string::npos) << r.out;
        EXPECT_EQ(vtest::tree(dir / "tmp"), Strings{});
    }
}

// The readme's data damaged, and the whole-file check made for the file as
// it then is: the file is whole, the readme's CRC fails, the pass counts an
// error.
Bytes with_damaged_readme(const std::string& sfx) {
    Bytes file = vtest::read_file(sfx);
    std::string text = vtest::bytes_to_string(file);
    size_t at = text.find("read me\n");
    EXPECT_NE(at, std::string::npos);
    file = vtest::damage::flip(file, at, 0x20);
    EXPECT_TRUE(zof::fill_check(file, zof::find_main_header(file)));
    return file;
}

TEST(Installer, PassWithAnErrorRunsNothing) {
    for (bool temporary : {false, true}) {
        TempDir dir;
        Strings o = run_options(dir, "0");
        if (temporary) o.push_back("--temporary");
        std::string sfx = make_installer(dir, o);
        vtest::write_file(sfx, with_damaged_readme(sfx), true);
        make_dir(dir / "tmp");
        make_dir(dir / "cwd");
        TmpdirSet env(real(dir / "tmp").c_str());
        vtest::Run run;
        run.args = {"-y"};
        run.cwd = dir / "cwd";
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Running"), std::string::npos) << r.out;
        EXPECT_FALSE(exists(dir / "marker"));
        EXPECT_EQ(vtest::tree(dir / "tmp"), Strings{}) << temporary;
    }
}

TEST(Installer, ExplicitCommandsAndFileSpecsRunNothing) {
    const Strings cases[] = {{"-x", "-y"}, {"-e", "-y"}, {"-t"}, {"-l"}, {"-v"},
                             {"-y", "setup.sh"}, {"-y", "*.*"}};
    TempDir dir;
    std::string sfx = make_installer(dir, run_options(dir, "0"));
    for (const Strings& args : cases) {
        TempDir cwd;
        vtest::Run run;
        run.args = args;
        run.cwd = cwd.path();
        Result r = vtest::run_sfx(sfx, run);
        std::string where = args[0] + " " + (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(r.status, 0) << where << r.out;
        EXPECT_EQ(r.out.find("Setup program"), std::string::npos) << where << r.out;
        EXPECT_EQ(r.out.find("Running"), std::string::npos) << where << r.out;
        EXPECT_FALSE(exists(dir / "marker")) << where;
    }
}

// Archives the packer would refuse, made with its writer: the module must
// refuse them as well.
TEST(Installer, ProgramThatIsNoExecutableFileOfTheExtractionIsRefused) {
    struct Case {
        const char* what;
        std::vector<zof::Entry> entries;
        bool executable_in_place;  // an executable setup.sh waits in the target
    };
    Bytes script = vtest::string_to_bytes(kSetupScript);
    const Case cases[] = {
        {"without execute permission", {zof::make_stored_entry("setup.sh", script)}, false},
        {"not in the archive, though in place", {zof::make_stored_entry("other.txt", script)}, true},
        {"a directory", {zof::make_directory_entry("setup.sh")}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        zof::HeaderFields main = zof::make_main_header("setup.run");
        main.extended.push_back(zof::setup_extension({"setup.sh", {dir / "marker", "0"}, false}));
        std::string sfx = vtest::write_sfx(dir / "setup.run", zof::build_archive(main, c.entries));
        make_dir(dir / "cwd");
        if (c.executable_in_place) vtest::write_file(dir / "cwd/setup.sh", script, true);
        vtest::Run run;
        run.args = {"-y"};
        run.cwd = dir / "cwd";
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 1) << c.what << r.out;
        EXPECT_TRUE(ends_with(r.out, "\nCan't run setup.sh\n")) << c.what << r.out;
        EXPECT_FALSE(exists(dir / "marker")) << c.what;
    }
}

// A link named as the program, to a script that would run: one found in
// place (kept by answering No) and one the archive makes.
TEST(Installer, ProgramThatIsALinkIsNotFollowed) {
    for (bool from_archive : {false, true}) {
        TempDir dir;
        Bytes script = vtest::string_to_bytes(kSetupScript);
        vtest::write_file(dir / "elsewhere.sh", script, true);
        zof::Entry entry = zof::make_stored_entry("setup.sh", script);
        if (from_archive) {
            entry = zof::make_stored_entry("setup.sh", vtest::string_to_bytes(dir / "elsewhere.sh"));
            zof::EntryMetadata link;
            link.mode = 0777;
            link.symlink = true;
            entry.header.extended.push_back(zof::metadata_extension(link));
        }
        zof::HeaderFields main = zof::make_main_header("setup.run");
        main.extended.push_back(zof::setup_extension({"setup.sh", {dir / "marker", "0"}, false}));
        std::string sfx = vtest::write_sfx(dir / "setup.run", zof::build_archive(main, {entry}));
        make_dir(dir / "cwd");
        if (!from_archive)
            ASSERT_EQ(symlink((dir / "elsewhere.sh").c_str(), (dir / "cwd/setup.sh").c_str()), 0);
        vtest::Run run;
        run.input = from_archive ? "y\n" : "y\nn\n";  // extract; keep what is in place
        run.cwd = dir / "cwd";
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 1) << from_archive << r.out;
        EXPECT_TRUE(ends_with(r.out, "\nCan't run setup.sh\n")) << from_archive << r.out;
        struct stat st;
        EXPECT_TRUE(lstat((dir / "cwd/setup.sh").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            << from_archive;
        EXPECT_FALSE(exists(dir / "marker")) << from_archive;
    }
}

TEST(Installer, PackerRefusesAProgramItCannotStore) {
    struct Case {
        Strings options;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--run", "missing.sh"}, 1, "--run names no file that is packed"},
        {{"--run", "docs"}, 1, "--run names a directory"},
        {{"--run", "docs/readme.txt"}, 1, "without execute permission"},
        {{"--run-arg", "x"}, 2, "option '--run-arg' needs --run"},
        {{"--temporary"}, 2, "option '--temporary' needs --run"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string src = dir / "src";
        make_dir(src);
        make_dir(src + "/docs");
        vtest::write_file(src + "/docs/readme.txt", vtest::string_to_bytes("read me\n"));
        Strings args = c.options;
        for (const char* a : {"-C"}) args.push_back(a);
        args.push_back(src);
        args.push_back(dir / "out.run");
        args.push_back(".");
        Result r = run_zof(args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(dir / "out.run")) << c.message;
    }
}

// The extension as the module reads it: what it accepts is announced in the
// default run, what it does not is passed over as any extended header.
TEST(Installer, SetupExtensionIsReadOnlyWhenWhole) {
    const Bytes good = zof::setup_extension({"setup.sh", {"a"}, false});
    auto changed = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b.at(at) = value;
        return b;
    };
    auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
    Bytes trailing = good;
    for (char c : std::string("later field")) trailing.push_back(static_cast<uint8_t>(c));
    struct Case {
        const char* what;
        std::vector<Bytes> extensions;
        bool announced;
    };
    const Case cases[] = {
        {"whole", {good}, true},
        {"fields appended behind", {trailing}, true},
        {"version 2", {changed(3, 2)}, false},
        {"kind M", {changed(2, 'M')}, false},
        {"other tag", {changed(0, 'X')}, false},
        {"argument not ended", {cut(good.size() - 1)}, false},
        {"two arguments counted, one there", {changed(kSetupOffArgumentCount, 2)}, false},
        {"empty program", {zof::setup_extension({"", {}, false})}, false},
        {"over 2048 bytes", {zof::setup_extension({std::string(2042, 'p'), {}, false})}, false},
        {"first refused, second taken", {changed(3, 9), good}, true},
        {"first taken, second passed over",
         {good, zof::setup_extension({"other.sh", {}, false})}, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        zof::HeaderFields main = zof::make_main_header("setup.run");
        main.extended = c.extensions;
        std::string sfx = vtest::write_sfx(
            dir / "setup.run", zof::build_archive(main, {zof::make_stored_entry("f.txt", {'f'})}));
        Result r = vtest::run_sfx(sfx, {}, "n\n");  // shown before the query, then No
        EXPECT_EQ(r.status, 1) << c.what;
        bool shown = r.out.find("Setup program     : setup.sh a\nContinue extraction? ") !=
                     std::string::npos;
        EXPECT_EQ(shown, c.announced) << c.what << r.out;
        if (!c.announced) EXPECT_EQ(r.out.find("Setup program"), std::string::npos) << c.what;
        EXPECT_TRUE(ends_with(r.out, "\nContinue extraction? ")) << c.what << r.out;
    }
    // A CRC field that does not hold the data's CRC.
    TempDir dir;
    zof::HeaderFields main = zof::make_main_header("setup.run");
    main.extended = {good};
    Bytes file = vtest::make_sfx(zof::build_archive(main, {zof::make_stored_entry("f.txt", {'f'})}));
    size_t at = vtest::bytes_to_string(file).find(
        "setup.sh", zof::archive_offset_for(vtest::module_bytes().size()));
    ASSERT_NE(at, std::string::npos);
    std::string sfx = vtest::write_file(dir / "setup.run", vtest::damage::flip(file, at, 0x01), true);
    Result r = vtest::run_sfx(sfx, {}, "n\n");
    EXPECT_EQ(r.out.find("Setup program"), std::string::npos) << r.out;
}

}  // namespace
