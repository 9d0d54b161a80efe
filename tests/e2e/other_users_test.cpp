// Another user of the machine cannot steer a run: a directory swapped for a
// link while a file is written, an entry that names the target directory
// itself, a setup program put in place of the one extracted, directories
// looked into during the pass, names taken beforehand, odd TMPDIR values, a
// long own path, descriptors left open for the setup program, and names
// that would drive the terminal. The races stop the run at a point of the
// test entry's own (its pause hook), never by timing.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "e2e/zof_e2e.h"
#include "pack/archive_writer.h"

namespace {

using namespace zofe2e;

// A base other users can pass through, for the tests run as one.
const char kShared[] = "/var/tmp";
using vtest::Result;
using vtest::TempDir;
using zof::Entry;

Bytes text(const std::string& s) { return vtest::string_to_bytes(s); }
std::string contents(const std::string& path) { return vtest::bytes_to_string(vtest::read_file(path)); }

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 077777;
}

// Entries with the project's extension: a mode and a time.
Entry with_meta(Entry e, uint16_t mode, int64_t seconds = 1700000000) {
    zof::EntryMetadata m;
    m.mode = mode;
    m.seconds = seconds;
    e.header.extended.push_back(zof::metadata_extension(m));
    return e;
}
Entry dir_entry(const std::string& name, uint16_t mode, int64_t seconds = 1700000000) {
    return with_meta(zof::make_directory_entry(name), mode, seconds);
}
Entry file_entry(const std::string& name, const std::string& data, uint16_t mode = 0644) {
    return with_meta(zof::make_stored_entry(name, text(data)), mode);
}

std::string write_archive(const std::string& path, const std::vector<Entry>& entries) {
    return vtest::write_sfx(path, zof::build_archive(zof::make_main_header("T.ZOF"), entries));
}

struct Pause : vtest::EnvSet {
    explicit Pause(const char* point) : EnvSet("VODODO_TEST_PAUSE", point) {}
};

// Runs change as the other user when there is one (the owner of the
// directory it changes), else as this process: the fault shows either way.
void as_attacker(const vtest::OtherUser& other, const std::function<bool()>& change) {
    if (other.ok())
        EXPECT_TRUE(other.as_user(change));
    else
        EXPECT_TRUE(change());
}

// What the run's own stop at `point` is for: the action, taken once the
// module has stopped there, then the run goes on.
void at_pause(vtest::Run& run, const std::string& point, std::function<void(pid_t)> action) {
    run.on_output.push_back({"paused at " + point + "\n", [action](const vtest::RunControl& c) {
                                 c.wait_stopped();
                                 action(c.pid);
                                 c.resume();
                             }});
}

// A directory swapped for a link between the create of a file in it and the
// clean-up: the removal of the half-written file, and the rename of a
// replacement, go through the directory the name was made in, and nothing
// is removed or replaced where the link leads.
TEST(OtherUsers, RemovalsAndRenamesGoThroughTheDirectoryTheNameWasMadeIn) {
    struct Case {
        const char* what;
        bool replaces;  // d/victim exists: the new one is written beside it
        bool breaks;    // a break once the directory is swapped
    } cases[] = {
        {"a new file removed after a break", false, true},
        {"a replacement removed after a break", true, true},
        {"a replacement renamed over the old file", true, false},
    };
    vtest::OtherUser other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top(kShared);
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
        const std::string target = top / "target", outside = top / "outside";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        vtest::write_file(outside + "/victim", text("outside\n"));
        ASSERT_EQ(chmod((outside + "/victim").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((target + "/d").c_str(), 0755), 0);
        if (c.replaces) vtest::write_file(target + "/d/victim", text("old\n"));
        // The target directory is the other user's; root's run extracts there.
        if (other.ok()) ASSERT_EQ(chown(target.c_str(), other.uid(), other.gid()), 0);
        std::string sfx = write_archive(top / "t.run", {file_entry("d\\victim", std::string(100000, 'n'))});

        Pause pause("create");
        vtest::Run run;
        run.args = {"-x", "-y"};
        run.cwd = target;
        at_pause(run, "create", [&](pid_t pid) {
            as_attacker(other, [&] {
                return rename((target + "/d").c_str(), (target + "/d.real").c_str()) == 0 &&
                       symlink(outside.c_str(), (target + "/d").c_str()) == 0;
            });
            if (c.breaks) kill(pid, SIGINT);
        });
        Result r = vtest::run_hooked(sfx, run);
        EXPECT_EQ(contents(outside + "/victim"), "outside\n") << r.out;
        EXPECT_EQ(names_in(outside), Strings{"victim"}) << r.out;
        if (c.breaks) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("Break signaled!"), std::string::npos) << r.out;
            EXPECT_EQ(names_in(target + "/d.real"), c.replaces ? Strings{"victim"} : Strings{}) << r.out;
            if (c.replaces) EXPECT_EQ(contents(target + "/d.real/victim"), "old\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(names_in(target + "/d.real"), Strings{"victim"}) << r.out;
            EXPECT_EQ(contents(target + "/d.real/victim"), std::string(100000, 'n'));
        }
    }
}

// An entry whose name is the target directory itself is refused as an unsafe
// path: a shared directory keeps its mode and time. A directory below the
// target still gets its entry's mode and time, as before.
TEST(OtherUsers, EntryNamingTheTargetDirectoryItselfIsRefused) {
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {{".", true}, {".\\", true}, {".\\.", true}, {"", true}, {"sub", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.name + "'");
        TempDir top;
        const std::string target = top / "shared";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((target + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(chmod(target.c_str(), 01777), 0);
        struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
        std::string sfx = write_archive(top / "t.run", {dir_entry(c.name, 0750, 0)});
        vtest::Run run;
        run.args = {"-x", "-y"};
        run.cwd = target;
        Result r = vtest::run_sfx(sfx, run);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01777u) << r.out;
        EXPECT_EQ(st.st_mtime, 1600000000) << r.out;
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("Unsafe path, Skipped " + c.name + "\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(mode_of(target + "/sub"), 0750u);
        }
    }
}

// A directory entry over a file or a link is refused and changes nothing.
TEST(OtherUsers, DirectoryEntryOverAFileOrALinkChangesNothing) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        TempDir top;
        const std::string target = top / "target", kept = top / "kept";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        vtest::write_file(kept, text("kept\n"));
        struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
        const std::string at = target + "/f";
        if (link)
            ASSERT_EQ(symlink(kept.c_str(), at.c_str()), 0);
        else
            ASSERT_EQ(rename(kept.c_str(), at.c_str()), 0);
        std::string sfx = write_archive(top / "t.run", {dir_entry("f", 0700, 0)});
        vtest::Run run;
        run.args = {"-x", "-y"};
        run.cwd = target;
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Can't make directory f\nSkipped f\n"), std::string::npos) << r.out;
        struct stat st;
        ASSERT_EQ(lstat(at.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), link);
        ASSERT_EQ(stat(at.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1600000000);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(contents(at), "kept\n");
    }
}

// The setup program that runs is the file the pass wrote: one put in its
// place while it was written is refused, and one put there after the check
// does not run; the file checked does.
TEST(OtherUsers, SetupProgramThatRunsIsTheFileThePassWrote) {
    struct Case {
        const char* point;
        bool runs;  // the program extracted runs
    } cases[] = {{"create", false}, {"fork", true}};
    vtest::OtherUser other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        TempDir dir(kShared);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string src = dir / "src", out = dir / "out";
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        // The typed target is one the other user can write.
        if (other.ok()) ASSERT_EQ(chown(out.c_str(), other.uid(), other.gid()), 0);
        vtest::write_file(src + "/setup.sh", text("#!/bin/sh\necho mine > \"$1\"\n"), true);
        Result z = run_zof({"-q", "-f", "--run", "setup.sh", "--run-arg", dir / "marker", "-C", src,
                            dir / "setup.run", "."});
        ASSERT_EQ(z.status, 0) << z.err;
        const std::string stranger = out + "/.stranger.sh";
        const Bytes script = text("#!/bin/sh\necho stranger > \"$1\"\n");

        Pause pause(c.point);
        vtest::Run run;
        run.args = {"-y", "out/"};
        run.cwd = dir.path();
        at_pause(run, c.point, [&](pid_t) {
            as_attacker(other, [&] {
                int fd = open(stranger.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0777);
                bool written = fd >= 0 && write(fd, script.data(), script.size()) ==
                                              static_cast<ssize_t>(script.size());
                if (fd >= 0) close(fd);
                return written && chmod(stranger.c_str(), 0777) == 0 &&
                       rename(stranger.c_str(), (out + "/setup.sh").c_str()) == 0;
            });
        });
        Result r = vtest::run_hooked(dir / "setup.run", run);
        if (c.runs) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(contents(dir / "marker"), "mine\n") << r.out;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("\nCan't run setup.sh\n"), std::string::npos) << r.out;
            EXPECT_FALSE(exists(dir / "marker")) << r.out;
        }
    }
}

// During the pass a directory is its owner's alone, whatever its archived
// mode; it gets that mode at the end. Another user cannot look into it
// meanwhile.
TEST(OtherUsers, DirectoriesAreOwnerOnlyUntilTheEndOfThePass) {
    vtest::OtherUser other;
    TempDir top(kShared);
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const std::string target = top / "target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    std::string sfx = write_archive(
        top / "t.run", {dir_entry("open", 0755), file_entry("open\\key", "secret\n", 0644),
                        zof::make_stored_entry("plain\\file", text("x"))});
    Pause pause("create");
    vtest::Run run;
    run.args = {"-x", "-y"};
    run.cwd = target;
    std::vector<std::pair<std::string, mode_t>> during;
    bool other_looked = false;
    auto look = [&](pid_t) {
        for (const char* d : {"open", "plain"})
            if (exists(target + "/" + d)) during.push_back({d, mode_of(target + "/" + d)});
        if (other.ok() && exists(target + "/open"))
            other_looked = other_looked || other.as_user([&] {
                DIR* d = opendir((target + "/open").c_str());
                if (d) closedir(d);
                return d != nullptr;
            });
    };
    at_pause(run, "create", look);
    at_pause(run, "create", look);
    Result r = vtest::run_hooked(sfx, run);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(during.size(), 3u) << r.out;
    for (const auto& d : during) EXPECT_EQ(d.second, 0700u) << d.first;
    EXPECT_FALSE(other_looked);
    // The archived mode, and a directory of no entry as one made anew.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(mode_of(target + "/open"), 0755u & ~mask);
    EXPECT_EQ(mode_of(target + "/plain"), 0777u & ~mask);
    if (!other.ok()) GTEST_SKIP() << "the look of another user is not tried: " << other.why();
}

// Runs sfx as the other user in target (made theirs), with the input "y".
Result run_as(const vtest::OtherUser& other, const std::string& sfx, const std::string& target,
              const Strings& args) {
    EXPECT_EQ(chown(target.c_str(), other.uid(), other.gid()), 0);
    vtest::Run run;
    run.args = args;
    run.cwd = target;
    run.input = "y\n";
    run.before_exec = [&other] { other.become(); };
    run.other_user = true;
    return vtest::run_sfx(sfx, run);
}

// A normal user's read-only directories: every file of the pass is written
// before any mode is applied, however many directories wait, and the modes
// are applied deepest first, whatever the archive's order.
TEST(OtherUsers, ReadOnlyDirectoriesOfANormalUserGetEveryFileAndTheirModes) {
    vtest::OtherUser other;
    if (!other.ok()) GTEST_SKIP() << other.why();
    {
        TempDir top(kShared);
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
        const std::string target = top / "target";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        // A read-only directory of 9,000 read-only ones, names of 110 bytes
        // as an application's tree has them: the list of what waits passes
        // a megabyte long before the last of them comes.
        const int kDirs = 9000;
        const std::string stem = "top\\" + std::string(105, 'd');
        std::vector<Entry> entries = {dir_entry("top", 0555)};
        for (int i = 0; i < kDirs; i++) {
            std::string d = stem + std::to_string(10000 + i);
            entries.push_back(dir_entry(d, 0555));
            entries.push_back(file_entry(d + "\\f", "f\n"));
        }
        std::string sfx = write_archive(top / "many.run", entries);
        Result r = run_as(other, sfx, target, {"-x", "-y", "-q"});
        EXPECT_EQ(r.status, 0) << r.out;
        int files = 0, read_only = 0;
        for (int i = 0; i < kDirs; i++) {
            std::string d = target + "/top/" + stem.substr(4) + std::to_string(10000 + i);
            files += exists(d + "/f");
            read_only += mode_of(d) == 0555;
        }
        EXPECT_EQ(files, kDirs);
        EXPECT_EQ(read_only, kDirs);
        EXPECT_EQ(mode_of(target + "/top"), 0555u);
        ASSERT_EQ(system(("chmod -R u+rwx '" + target + "'").c_str()), 0);
    }
    {
        // The outer directory, shut to its owner, after the inner one.
        TempDir top(kShared);
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
        const std::string target = top / "target";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        std::string sfx = write_archive(top / "t.run", {dir_entry("a\\b", 0500), dir_entry("a", 0000)});
        Result r = run_as(other, sfx, target, {"-x", "-y"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(mode_of(target + "/a"), 0000u);
        EXPECT_EQ(mode_of(target + "/a/b"), 0500u);
        ASSERT_EQ(system(("chmod -R u+rwx '" + target + "'").c_str()), 0);
    }
}

// A normal user's temporary directory goes with directories of every mode
// that shuts its owner out; one that could not go is named.
TEST(OtherUsers, TemporaryDirectoryOfANormalUserGoesWithShutDirectories) {
    vtest::OtherUser other;
    if (!other.ok()) GTEST_SKIP() << other.why();
    TempDir dir(kShared);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string src = dir / "src", tmp = dir / "tmp";
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    vtest::write_file(src + "/setup.sh", text("#!/bin/sh\nexit 0\n"), true);
    for (const char* m : {"0555", "0000", "0200", "0100"}) {
        std::string d = src + "/m" + m;
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        vtest::write_file(d + "/f", text("f\n"));
        ASSERT_EQ(chmod(d.c_str(), static_cast<mode_t>(std::stoi(m, nullptr, 8))), 0);
    }
    Result z = run_zof({"-q", "-f", "--run", "setup.sh", "--temporary", "-C", src, dir / "setup.run", "."});
    ASSERT_EQ(z.status, 0) << z.err;
    vtest::EnvSet tmpdir("TMPDIR", tmp.c_str());
    Result r = run_as(other, dir / "setup.run", tmp, {"-y"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(names_in(tmp), Strings{}) << r.out;
    ASSERT_EQ(system(("chmod -R u+rwx '" + src + "'").c_str()), 0);
}

// Packs a setup program that writes its working directory into marker.
std::string make_cwd_installer(const TempDir& dir) {
    const std::string src = dir / "src";
    mkdir(src.c_str(), 0755);
    vtest::write_file(src + "/setup.sh", text("#!/bin/sh\npwd -P > \"$1\"\n"), true);
    Result z = run_zof({"-q", "-f", "--run", "setup.sh", "--run-arg", dir / "marker", "--temporary", "-C", src,
                        dir / "setup.run", "."});
    EXPECT_EQ(z.status, 0) << z.err;
    return dir / "setup.run";
}

bool is_temporary_name(const std::string& name) {
    if (name.size() != 15 || name.compare(0, 7, "vododo-") != 0) return false;
    return name.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
}

// TMPDIR is a host path taken as it is; anything but the absolute path of an
// existing directory means /tmp. The directory's name is random.
TEST(OtherUsers, TemporaryDirectoryUnderOddTmpdirValues) {
    TempDir dir;
    std::string sfx = make_cwd_installer(dir);
    const std::string odd = dir / "a\\b";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    vtest::write_file(dir / "file", text("f"));
    // Too long to leave room for the paths below it.
    const std::string deep = dir / std::string(200, 'd') + "/" + std::string(100, 'e');
    ASSERT_EQ(mkdir((dir / std::string(200, 'd')).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    char real_tmp[4096];
    ASSERT_NE(realpath("/tmp", real_tmp), nullptr);
    struct Case {
        std::string value;
        std::string base;
    } cases[] = {
        {odd, odd}, {"x:", real_tmp}, {"relative", real_tmp}, {dir / "missing", real_tmp},
        {dir / "file", real_tmp}, {"", real_tmp}, {deep, real_tmp},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE("TMPDIR=" + c.value);
        vtest::EnvSet tmpdir("TMPDIR", c.value.c_str());
        Result r = vtest::run_sfx(sfx, {"-y"});
        EXPECT_EQ(r.status, 0) << r.out;
        std::string cwd = contents(dir / "marker");
        ASSERT_FALSE(cwd.empty()) << r.out;
        cwd.pop_back();
        size_t slash = cwd.rfind('/');
        char base[4096];
        ASSERT_NE(realpath(c.base.c_str(), base), nullptr);
        EXPECT_EQ(cwd.substr(0, slash), base);
        EXPECT_TRUE(is_temporary_name(cwd.substr(slash + 1))) << cwd;
        EXPECT_FALSE(exists(cwd)) << "left behind";
        names.push_back(cwd.substr(slash + 1));
        unlink((dir / "marker").c_str());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "a name came twice";
}

// Names another user takes beforehand (all those a process number would
// give) stop nothing; a directory that cannot be made is named.
TEST(OtherUsers, NamesTakenBeforehandStopNothing) {
    {
        SCOPED_TRACE("temporary directory");
        TempDir dir;
        std::string sfx = make_cwd_installer(dir);
        const std::string tmp = dir / "tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        vtest::EnvSet tmpdir("TMPDIR", tmp.c_str());
        vtest::Run run;
        run.args = {"-y"};
        // The module's process number is the child's: its names, all taken.
        run.before_exec = [tmp] {
            for (unsigned i = 0; i < 256; i++) {
                char name[32];
                std::snprintf(name, sizeof name, "/vododo-%08x", (static_cast<unsigned>(getpid()) << 8) + i);
                if (mkdir((tmp + name).c_str(), 0755) != 0) _exit(125);
            }
        };
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(names_in(tmp).size(), 256u);
    }
    {
        SCOPED_TRACE("beside a replaced file");
        TempDir dir;
        const std::string target = dir / "target";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        vtest::write_file(target + "/f", text("old\n"));
        for (int i = 0; i < 256; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "/.vododo-%02x", i);
            vtest::write_file(target + name, text("taken\n"));
        }
        std::string sfx = write_archive(dir / "t.run", {file_entry("f", "new\n")});
        vtest::Run run;
        run.args = {"-x", "-y"};
        run.cwd = target;
        Result r = vtest::run_sfx(sfx, run);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(contents(target + "/f"), "new\n");
        EXPECT_EQ(names_in(target).size(), 257u);
    }
    {
        // The test entry's random source gives zeros: the one name it draws,
        // taken each time, is the one said.
        SCOPED_TRACE("every name drawn taken");
        TempDir dir;
        std::string sfx = make_cwd_installer(dir);
        const std::string tmp = dir / "tmp", target = dir / "target";
        ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tmp + "/vododo-00000000").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        vtest::write_file(target + "/f", text("old\n"));
        vtest::write_file(target + "/.vododo-00000000", text("taken\n"));
        vtest::EnvSet zero("VODODO_TEST_RANDOM_ZERO", "1");
        vtest::EnvSet tmpdir("TMPDIR", tmp.c_str());
        vtest::Run yes;
        yes.args = {"-y"};
        Result t = vtest::run_hooked(sfx, yes);
        EXPECT_EQ(t.status, 1);
        std::string dos_tmp = tmp;
        std::replace(dos_tmp.begin(), dos_tmp.end(), '/', '\\');
        EXPECT_NE(t.out.find("\nCan't make a temporary directory " + dos_tmp + "\\vododo-00000000\n"),
                  std::string::npos) << t.out;
        vtest::Run run;
        run.args = {"-x", "-y"};
        run.cwd = target;
        Result b = vtest::run_hooked(write_archive(dir / "t.run", {file_entry("f", "new\n")}), run);
        EXPECT_EQ(b.status, 1);
        EXPECT_NE(b.out.find("Can't open .vododo-00000000\nSkipped f\n"), std::string::npos) << b.out;
        EXPECT_EQ(contents(target + "/f"), "old\n");
    }
    vtest::OtherUser other;
    if (!other.ok()) GTEST_SKIP() << "the named failure is not tried: " << other.why();
    {
        SCOPED_TRACE("a TMPDIR the user cannot write");
        TempDir dir(kShared);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        std::string sfx = make_cwd_installer(dir);
        const std::string tmp = dir / "tmp", work = dir / "work";
        ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        vtest::EnvSet tmpdir("TMPDIR", tmp.c_str());
        Result r = run_as(other, sfx, work, {"-y"});
        EXPECT_EQ(r.status, 1);
        std::string dos_tmp = tmp;
        std::replace(dos_tmp.begin(), dos_tmp.end(), '/', '\\');
        const std::string head = "\nCan't make a temporary directory " + dos_tmp + "\\vododo-";
        size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_TRUE(is_temporary_name(r.out.substr(at + head.size() - 7, 15))) << r.out;
    }
}

// The program's own path is never cut to a DOS path's length: a file named
// by its first 511 bytes is another one.
TEST(OtherUsers, OwnPathLongerThanADosPathIsOpenedWhole) {
    TempDir top;
    std::string dir = top.path();
    for (int i = 0; i < 2; i++) {
        dir += "/" + std::string(200, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    const std::string own = dir + "/" + std::string(600 - dir.size() - 1, 'x');
    ASSERT_EQ(own.size(), 600u);
    write_archive(own, {zof::make_stored_entry("own.txt", text("own"))});
    write_archive(own.substr(0, 511), {zof::make_stored_entry("decoy.txt", text("decoy"))});
    Result r = vtest::run_sfx(own, {"-l"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Processing archive: " + own + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("own.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("decoy.txt"), std::string::npos) << r.out;
    // A path that cannot be opened is said whole (the test entry is handed it).
    const std::string missing = dir + "/" + std::string(600 - dir.size() - 1, 'y');
    vtest::Run run;
    run.args = {missing, "-l"};
    Result m = vtest::run_program(HOOKED_ENTRY_PATH, run);
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.out.find("\nCan't open " + missing + "\n"), std::string::npos) << m.out;
}

// The setup program inherits the three standard streams and nothing else of
// the module's: not its own file, nor the console kept under -q.
TEST(OtherUsers, SetupProgramInheritsTheStandardStreamsOnly) {
    TempDir dir;
    const std::string src = dir / "src";
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    vtest::write_file(src + "/env", vtest::read_file("/usr/bin/env"), true);
    // ls lists its own descriptors: those inherited, and 3 for the list.
    Result z = run_zof({"-q", "-f", "--run", "env", "--run-arg", "sh", "--run-arg", "-c", "--run-arg",
                        "exec ls /proc/self/fd > \"$0\"", "--run-arg", dir / "fds", "-C", src, dir / "setup.run",
                        "."});
    ASSERT_EQ(z.status, 0) << z.err;
    for (const Strings& args : {Strings{"-y"}, Strings{"-y", "-q"}}) {
        SCOPED_TRACE(args.back());
        vtest::Run run;
        run.args = args;
        run.args.push_back("out/");
        run.cwd = dir.path();
        // What the test process holds open is no descriptor of the module's.
        run.before_exec = [] {
            for (int fd = 3; fd < 1024; fd++)
                if (fcntl(fd, F_GETFD) == 0) close(fd);
        };
        Result r = vtest::run_sfx(dir / "setup.run", run);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(vtest::lines(contents(dir / "fds")), (Strings{"0", "1", "2", "3"})) << r.out;
    }
}

// Bytes that a terminal takes as controls show as '?' in names, the C1 ones
// and their UTF-8 form with them; other UTF-8 characters are kept.
TEST(OtherUsers, ControlBytesOfNamesAreMaskedInTheModuleAndInZof) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"a\x1b[2Jb", "a?[2Jb"},          {"a\x9b" "31mb", "a?31mb"},
        {"a\xc2\x9b" "31mb", "a??31mb"},  {"\x85" "x", "?x"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},   {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}, {"\xc2\xa0x", "\xc2\xa0x"},
        {"x\xe2\x82", "x\xe2?"},
    };
    TempDir dir;
    std::vector<Entry> entries;
    for (const auto& c : cases) entries.push_back(zof::make_stored_entry(c.name, text("x")));
    Result t = vtest::run_sfx(write_archive(dir / "t.run", entries), {"-t"});
    EXPECT_EQ(t.status, 0) << t.out;
    const std::string src = dir / "src";
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_NE(t.out.find("Testing " + c.shown + "\n"), std::string::npos) << t.out;
        vtest::write_file(src + "/" + c.name, text("x"));
    }
    Result v = run_zof({"-v", "-f", "-m0", "-C", src, dir / "v.run", "."});
    EXPECT_EQ(v.status, 0) << v.err;
    for (const auto& c : cases) EXPECT_NE(v.out.find(c.shown + ": 1 -> 1 bytes"), std::string::npos) << v.out;
    // A warning names the file masked as well.
    ASSERT_EQ(mkfifo((src + "/p\x1b[31m").c_str(), 0644), 0);
    Result e = run_zof({"-f", "-C", src, dir / "e.run", "."});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("/p?[31m: not packed: named pipe"), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find('\x1b'), std::string::npos) << e.err;
}

}  // namespace
