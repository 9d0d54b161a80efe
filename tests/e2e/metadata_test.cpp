// Permission bits, symbolic links and exact times: a real tree packed by zof
// comes back as it was, and archives made to write outside the target
// directory through links write nothing there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "e2e/zof_e2e.h"
#include "pack/archive_writer.h"

namespace {

using namespace zofe2e;
using zof::Entry;

// Sets TZ for this process and so for the programs it starts; the old value
// comes back at the end of the scope.
struct Zone : vtest::EnvSet {
    explicit Zone(const char* tz) : EnvSet("TZ", tz) {}
};

// The mask belongs to the whole process and is inherited by the programs it starts, so it governs
// the extraction run too. umask() returns the mask it replaces, which the destructor puts back
// even when a failed assertion leaves the test early.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(umask(mask)) {}
    ~Umask() { umask(old_); }

private:
    mode_t old_;
};

// Seconds count from 1970 and may be negative; the nanoseconds still count forward, so
// {-631152000, 999999999} lies just before the second second of 1950.
struct Stamp {
    time_t seconds;
    long nanoseconds;
};

// Sets access and modification time alike. The no-follow flag stamps a link itself and not its
// target, which for a dangling link does not exist. A failed assertion here leaves this function
// but does not stop the caller.
void set_time(const std::string& path, Stamp t) {
    struct timespec ts[2] = {{t.seconds, t.nanoseconds}, {t.seconds, t.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// readlink() adds no terminating zero, so the string is built from the returned length. The text
// for a failed call also serves the tests as proof that a path is not a link.
std::string link_text(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("(no link)") : std::string(buf, static_cast<size_t>(n));
}

// system() returns a wait status, not the exit code, so it has to be unpacked; a command ended by
// a signal gives -1.
int run_status(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Metadata, TreeComesBackWithModesLinksAndTheSameInstantsInAnotherZone) {
    vtest::TempDir src, work, out;
    const std::string root = src / "app";
    // Directories, deepest last; the read-only one keeps a file, which must
    // be written before its mode is.
    const std::pair<const char*, mode_t> dirs[] = {
        {"", 0755},       {"/bin", 0755},   {"/docs", 0755},    {"/empty", 0755},   {"/empty/a", 0755},
        {"/empty/a/b", 0755}, {"/private", 0700}, {"/shared", 0750}, {"/fixed", 0555},
    };
    // Parents stand before their children in the list, as mkdir() needs. The directories start out
    // writable and get their real modes once the files and links are in them.
    for (const auto& d : dirs) ASSERT_EQ(mkdir((root + d.first).c_str(), 0755), 0) << d.first;
    struct File {
        const char* name;
        std::string data;
        mode_t mode;
        Stamp time;
    } files[] = {
        {"bin/run.sh", "#!/bin/sh\nexit 7\n", 0755, {1700000000, 123456789}},
        {"bin/true", vtest::bytes_to_string(vtest::read_file("/bin/true")), 0755, {1600000000, 1}},
        {"docs/private.txt", "mine\n", 0600, {-631152000, 999999999}},  // 1950
        {"docs/group.txt", "ours\n", 0640, {4354819200, 500}},          // 2108
        {"docs/read-only.txt", "fixed\n", 0444, {315532800, 0}},        // 1980-01-01 UTC
        {"fixed/kept.txt", "kept\n", 0644, {1700000000, 0}},
        {"private/key", "secret\n", 0600, {1700000000, 0}},
    };
    for (const File& f : files) {
        std::string path = root + "/" + f.name;
        vtest::write_file(path, vtest::string_to_bytes(f.data));
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
    }
    const std::pair<const char*, const char*> links[] = {
        {"bin/sh", "run.sh"},         // to a file
        {"manual", "docs"},           // to a directory
        {"dangling", "docs/gone/x"},  // to nothing, inside the tree
        {"system", "/etc"},           // absolute
    };
    for (const auto& l : links) ASSERT_EQ(symlink(l.second, (root + "/" + l.first).c_str()), 0);
    // Has to follow the files and links: with mode 0555 set earlier, an ordinary user could not
    // create fixed/kept.txt.
    for (const auto& d : dirs) ASSERT_EQ(chmod((root + d.first).c_str(), d.second), 0) << d.first;
    // Times last: each name made in a directory changes the directory's.
    for (const File& f : files) set_time(root + "/" + f.name, f.time);
    const Stamp link_time = {1500000000, 42};
    for (const auto& l : links) set_time(root + "/" + l.first, link_time);
    const Stamp dir_time = {1234567890, 987654321};
    // The root, whose name here is the empty string, keeps whatever time it has, and the check
    // after extraction skips its time in the same way.
    for (const auto& d : dirs)
        if (d.first[0]) set_time(root + d.first, dir_time);

    std::string sfx = work / "app.run";
    {
        // Packing runs in UTC and extraction in Tokyo, nine hours ahead. A time carried over as
        // local clock time alone would come back as another instant. The block ends this setting
        // before the next one begins.
        Zone utc("UTC");
        vtest::Result packed = run_zof({"-v", "-C", src.path(), sfx, "app"});
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.err, "");
        // The listed names use backslashes and start at app, since -C makes the source directory
        // the base. The five bytes of private.txt are stored as they are, with method 0.
        for (const char* line : {"app\\bin (directory, mode 0755)\n", "app\\bin\\sh -> run.sh (link)\n",
                                 "app\\docs\\private.txt: 5 -> 5 bytes, method 0, mode 0600\n"})
            EXPECT_NE(packed.out.find(line), std::string::npos) << line << packed.out;
    }
    Zone tokyo("Asia/Tokyo");
    // Drops group write and all rights of others, so 0755 must come back as 0750 and 0444 as 0440,
    // while 0700 stays as it is.
    Umask mask(027);
    vtest::Run run;
    run.args = {"-x", "-y"};
    run.cwd = out.path();
    vtest::Result r = vtest::run_sfx(sfx, run);
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string back = out / "app";
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        struct stat st;
        // With lstat() a link left in place of the file would show its own mode and time, and the
        // checks below would not be met by whatever it points to.
        ASSERT_EQ(lstat((back + "/" + f.name).c_str(), &st), 0);
        EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(back + "/" + f.name)), f.data);
        EXPECT_EQ(st.st_mode & 07777, f.mode & ~027u);
        EXPECT_EQ(st.st_mtim.tv_sec, f.time.seconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, f.time.nanoseconds);
    }
    for (const auto& l : links) {
        struct stat st;
        ASSERT_EQ(lstat((back + "/" + l.first).c_str(), &st), 0) << l.first;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << l.first;
        EXPECT_EQ(link_text(back + "/" + l.first), l.second);
        // This is the time of the link itself, so it differs from the time of the file or
        // directory behind it.
        EXPECT_EQ(st.st_mtim.tv_sec, link_time.seconds) << l.first;
        EXPECT_EQ(st.st_mtim.tv_nsec, link_time.nanoseconds) << l.first;
    }
    // Directories get their modes less the umask, after their contents.
    for (const auto& d : dirs) {
        SCOPED_TRACE(d.first);
        struct stat st;
        ASSERT_EQ(lstat((back + d.first).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // For /fixed this gives 0550. Its file could be written only because the mode was held
        // back until the contents were there.
        EXPECT_EQ(st.st_mode & 07777, d.second & ~027u);
        if (!d.first[0]) continue;
        EXPECT_EQ(st.st_mtim.tv_sec, dir_time.seconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, dir_time.nanoseconds);
    }
    // The programs run where they came back, through the link as well.
    EXPECT_EQ(run_status("'" + back + "/bin/run.sh'"), 7);
    EXPECT_EQ(run_status("'" + back + "/bin/sh'"), 7);
    EXPECT_EQ(run_status("'" + back + "/bin/true'"), 0);

    // -L still packs what the links point to.
    std::string followed = work / "followed.run";
    vtest::Result packed = run_zof({"-L", "-C", root, followed, "bin"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<ReadEntry> headers = read_headers(vtest::read_file(followed));
    ASSERT_EQ(headers.size(), 5u);  // main, bin, run.sh, sh, true
    EXPECT_EQ(headers[3].name, "bin\\sh");
    // With -L the entry sh holds the script's 17 bytes and not the six characters of the link
    // text, and its flags byte of 0 says that it is no link.
    EXPECT_EQ(headers[3].original_size, files[0].data.size());
    EXPECT_EQ(headers[3].extended.at(0)[kMetaOffFlags], 0);
}

zof::Bytes text(const std::string& s) { return zof::Bytes(s.begin(), s.end()); }

// The mode argument counts for plain files; a link gets 0777 whatever is passed. The fixed time
// keeps the archives the same from run to run.
zof::Bytes meta(bool link, uint16_t mode = 0644) {
    zof::EntryMetadata m;
    m.symlink = link;
    m.mode = link ? 0777 : mode;
    m.seconds = 1600000000;
    return zof::metadata_extension(m);
}

// A link is a stored entry whose data is the target path, and the extension is what marks it as a
// link. The same entry with an extension that is not accepted is just a small file holding that
// path.
Entry link_entry(const std::string& name, const std::string& target) {
    Entry e = zof::make_stored_entry(name, text(target));
    e.header.extended.push_back(meta(true));
    return e;
}

Entry file_entry(const std::string& name, const std::string& data = "planted\n") {
    Entry e = zof::make_stored_entry(name, text(data));
    e.header.extended.push_back(meta(false));
    return e;
}

// The count is padded to five places, so 1 gives "Found     1 error(s)!". There is no line end,
// since the result is compared with a split line.
std::string errors_line(int n) {
    char line[40];
    std::snprintf(line, sizeof line, "Found %5d error(s)!", n);
    return line;
}

TEST(Metadata, NothingIsWrittenThroughALinkAndEveryRefusalIsCounted) {
    using Setup = std::function<void(const std::string& target, const std::string& outside)>;
    using Check = std::function<void(const std::string& target)>;
    const Setup none = [](const std::string&, const std::string&) {};
    // `errors` is the exact count in the closing line, with 0 meaning that the line is absent and
    // the exit status is 0. In `tree` a directory ends in a slash and a link does not, so "dir"
    // and "dir/" tell the two apart.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        Setup setup;
        int errors;
        Strings tree;  // the target directory afterwards
        Check check;
    };
    // The name is captured by value because the returned check runs later, from the case loop,
    // when the argument is gone.
    auto no_link_at = [](const std::string& name) {
        return [name](const std::string& target) {
            struct stat st;
            ASSERT_EQ(lstat((target + "/" + name).c_str(), &st), 0);
            EXPECT_FALSE(S_ISLNK(st.st_mode));
        };
    };
    const Check nothing = [](const std::string&) {};
    // The damage is done after the extension has been added, so that it can reach into extended[0]
    // and the checksum setting.
    auto damaged = [](const char* name, std::function<void(Entry&)> damage) {
        Entry e = zof::make_stored_entry(name, text("/etc"));
        e.header.extended.push_back(meta(true));
        damage(e);
        return e;
    };
    const std::string outside_name = "OUTSIDE";  // replaced by the outside directory's path
    // In the first three cases the entry behind the link's name creates a real directory,
    // whichever of the two comes first in the archive. Links are made at the end of the pass, find
    // the name taken and are refused, one error each.
    std::vector<Case> cases = {
        {"a link to an outside directory, then an entry through it",
         {link_entry("a", outside_name), file_entry("a\\victim")}, none, 1, {"a/", "a/victim"},
         no_link_at("a")},
        {"an entry through a name, then the link of that name",
         {file_entry("a\\victim"), link_entry("a", outside_name)}, none, 1, {"a/", "a/victim"},
         no_link_at("a")},
        {"links that climb: ../.. and a/../../x",
         {link_entry("up", "../.."), link_entry("b", "a/../../x"), file_entry("up\\victim"),
          file_entry("b\\victim")},
         none, 2, {"b/", "b/victim", "up/", "up/victim"}, nothing},
        {"a link whose own path is unsafe",
         {link_entry("..\\victim", "/etc"), link_entry("\\abs", "/etc"), file_entry("kept")}, none, 2,
         {"kept"}, nothing},
        {"an entry over an existing link replaces the link itself",
         {file_entry("victim", "new\n")},
         [](const std::string& t, const std::string& o) {
             // Writing through this link would change outside/victim, which the loop compares with
             // its first contents after each case.
             ASSERT_EQ(symlink((o + "/victim").c_str(), (t + "/victim").c_str()), 0);
         },
         0, {"victim"},
         [](const std::string& t) {
             EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(t + "/victim")), "new\n");
             struct stat st;
             ASSERT_EQ(lstat((t + "/victim").c_str(), &st), 0);
             EXPECT_FALSE(S_ISLNK(st.st_mode));
         }},
        {"an entry through an existing link to a directory",
         {file_entry("dir\\victim"), file_entry("dir\\new")},
         [](const std::string& t, const std::string& o) {
             // Here the link was there before the run, so both entries are refused. A file `new`
             // in the outside directory would show up in the tree comparison.
             ASSERT_EQ(symlink(o.c_str(), (t + "/dir").c_str()), 0);
         },
         2, {"dir"}, nothing},
        {"a link never replaces a file or a directory",
         {link_entry("file", "/etc"), link_entry("sub", "/etc")},
         [](const std::string& t, const std::string&) {
             // The switch -y agrees to overwriting, yet neither name may give way to a link. The
             // check looks at the file; the slash in "sub/" covers the directory.
             vtest::write_file(t + "/file", text("mine\n"));
             ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0);
         },
         2, {"file", "sub/"}, no_link_at("file")},
        {"a link over an existing link is an overwrite",
         {link_entry("old", "new-target")},
         [](const std::string& t, const std::string&) {
             ASSERT_EQ(symlink("old-target", (t + "/old").c_str()), 0);
         },
         0, {"old"},
         [](const std::string& t) { EXPECT_EQ(link_text(t + "/old"), "new-target"); }},
        {"an entry over an existing file takes the stored mode",
         {[] {
             Entry e = zof::make_stored_entry("tool", text("new\n"));
             e.header.extended.push_back(meta(false, 0700));
             return e;
         }()},
         [](const std::string& t, const std::string&) {
             vtest::write_file(t + "/tool", text("old\n"));
             // Sets a mode that differs from the stored 0700 and does not depend on the umask, so
             // the expected value can only come from the archive.
             ASSERT_EQ(chmod((t + "/tool").c_str(), 0666), 0);
         },
         0, {"tool"},
         [](const std::string& t) {
             struct stat st;
             ASSERT_EQ(lstat((t + "/tool").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0700u);
         }},
        {"extensions not accepted leave plain files that name the target",
         {damaged("crc", [](Entry& e) { e.header.extended_crc_xor = 1; }),
          damaged("short", [](Entry& e) { e.header.extended[0].pop_back(); }),
          damaged("version", [](Entry& e) { e.header.extended[0][3] = 2; })},
         none, 0, {"crc", "short", "version"},
         [](const std::string& t) {
             // The links were not recognised, so their data became file contents. That counts as
             // no error, and each file must hold the text /etc.
             for (const char* n : {"crc", "short", "version"})
                 EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(t + "/" + n)), "/etc") << n;
         }},
    };
    Umask mask(022);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir top;
        const std::string target = top / "target", outside = top / "outside";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        vtest::write_file(outside + "/victim", text("outside\n"));
        c.setup(target, outside);
        // The path of the outside directory exists only once the loop has made it, so links that
        // carry the placeholder as their data are rebuilt here under the same name.
        for (Entry& e : c.entries) {
            std::string data(e.data.begin(), e.data.end());
            if (data != outside_name) continue;
            e = link_entry(e.header.file_name, outside);
        }
        zof::Bytes archive = zof::build_archive(zof::make_main_header("HOSTILE.ZOF"), c.entries);
        std::string sfx = vtest::write_sfx(top / "hostile.run", archive);
        vtest::Run run;
        run.args = {"-x", "-y"};
        run.cwd = target;
        vtest::Result r = vtest::run_sfx(sfx, run);
        std::vector<std::string> ls = vtest::lines(r.out);
        if (c.errors == 0) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find("error(s)"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(ls.empty() ? "" : ls.back(), errors_line(c.errors)) << r.out;
        }
        // The comparison covers the whole top directory, including the program and the outside
        // directory, so a file written anywhere beside the target fails the case. Both lists must
        // be in the same order, hence the sort.
        Strings want = {"hostile.run", "outside/", "outside/victim", "target/"};
        for (const std::string& n : c.tree) want.push_back("target/" + n);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(vtest::tree(top.path()), want) << r.out;
        // The tree shows names alone; a changed content needs this check of its own.
        EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(outside + "/victim")), "outside\n");
        c.check(target);
    }
}

// The list of what waits for the end grows as needed: every link of a list
// far past its first block comes, and none before the end of the pass, so
// that an entry behind a link of the archive is written in a directory of
// its own and the link is then refused.
TEST(Metadata, PendingLinksGrowTheListAndNoneIsMadeBeforeTheEnd) {
    vtest::TempDir top;
    const std::string target = top / "target", outside = top / "outside";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    // Targets of 500 bytes: 2,500 records take over a megabyte.
    const std::string far(500, 't');
    // The link comes first and the entry behind it last, with 2,499 other links between them. If
    // links were made on the way, a\victim would land in the outside directory.
    std::vector<Entry> entries = {link_entry("a", outside)};
    const int kLinks = 2500;
    for (int i = 1; i < kLinks; i++) entries.push_back(link_entry("l" + std::to_string(i), far));
    entries.push_back(file_entry("a\\victim"));
    std::string sfx =
        vtest::write_sfx(top / "many.run", zof::build_archive(zof::make_main_header("MANY.ZOF"), entries));
    vtest::Run run;
    run.args = {"-x", "-y"};
    run.cwd = target;
    vtest::Result r = vtest::run_sfx(sfx, run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Extracting a\\victim\n"), std::string::npos) << r.out;
    // This is the refusal of the link: by the end of the pass `a` is a real directory, and that is
    // the one error counted.
    EXPECT_NE(r.out.find("Can't open a\n"), std::string::npos) << r.out;
    EXPECT_EQ(vtest::lines(r.out).back(), errors_line(1));
    EXPECT_EQ(names_in(outside), Strings{});
    EXPECT_EQ(link_text(target + "/a"), "(no link)");
    // Every one of these links must carry its full 500 bytes. The fatal form stops at the first
    // wrong one instead of reporting thousands.
    for (int i = 1; i < kLinks; i++) ASSERT_EQ(link_text(target + "/l" + std::to_string(i)), far) << i;
}

}  // namespace
