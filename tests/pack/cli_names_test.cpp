// How inputs become entries: stored names, patterns, DOS times, attributes,
// and the limits of the format checked before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "pack/file_time.h"
#include "pack/packer.h"
#include "pack/progress.h"
#include "pack/tree.h"
#include "support/harness.h"

namespace {

using Strings = std::vector<std::string>;

// Gives the packer's functions small inputs and compares what they return, and the text they leave
// in a zof::Diagnostics, with literal expectations. The walk tests build real temporary trees for
// collect_inputs. The plan tests skip the disk: inputs_of builds the walk's result by hand,
// plan_entries turns it into entries, and planned_header reads them back. The progress tests check
// a single line as a string first, then the lines a live Progress writes into a pipe.
TEST(CliNames, ArgumentsNormaliseInsideTheRoot) {
    const struct {
        const char* arg;
        const char* name;
        bool stripped;
    } cases[] = {
        {"a/b.txt", "a/b.txt", false},
        {"./a//b/", "a/b", false},
        {"a/./b/../c", "a/c", false},
        {".", "", false},
        {"/usr/include", "usr/include", true},
        {"../x/y", "x/y", true},
        {"a/../../b", "b", true},
        {"/", "", true},
        {"..", "", true},
        {"a/..", "", false},
    };
    for (const auto& tc : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails for true and false alike.
        bool stripped = !tc.stripped;
        EXPECT_EQ(zof::normalise_argument(tc.arg, &stripped), tc.name) << tc.arg;
        EXPECT_EQ(stripped, tc.stripped) << tc.arg;
    }
}

TEST(CliNames, PatternsMatchBaseNamesOrWholePaths) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.txt", "docs/readme.txt", true},
        {"*.txt", "readme.txt.gz", false},
        {"README", "a/b/README", true},
        {"docs/*.txt", "docs/a.txt", true},
        {"docs/*.txt", "docs/sub/a.txt", false},
        {"docs/*.txt", "x/docs/a.txt", false},
        {"*/a.txt", "docs/a.txt", true},
        {"[ab]?.c", "src/b1.c", true},
        {"*.TXT", "a.txt", false},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(zof::matches_pattern(tc.pattern, tc.name), tc.match)
            << tc.pattern << " " << tc.name;
}

TEST(CliNames, WalkListsDirectoriesBeforeTheirSortedContentsOnce) {
    vtest::TempDir t;
    // Parents come before children because mkdir makes one level at a time. The second docs lies
    // beside the root r, where only "../docs" reaches it.
    for (const char* d : {"/r", "/r/docs", "/r/docs/sub", "/docs"})
        ASSERT_EQ(mkdir((t.path() + d).c_str(), 0755), 0);
    // Each file holds its own path as content, which gives the sizes checked below.
    for (const char* f :
         {"/r/docs/b.txt", "/r/docs/a.txt", "/r/docs/B.txt", "/r/docs/sub/z", "/docs/a.txt"})
        vtest::write_file(t.path() + f, vtest::string_to_bytes(f));
    zof::WalkOptions options;
    options.root = t / "r";
    zof::Diagnostics diag;
    // A file inside a directory also given is listed once.
    auto items = zof::collect_inputs({"docs", "docs/a.txt", "./docs/sub/"}, options, diag);
    // The overlapping arguments are dropped silently: the same file reached twice is no error.
    EXPECT_EQ(diag.messages(), Strings{});
    Strings names;
    for (const auto& item : items.items)
        names.push_back(std::string(items.name(item)) + (item.is_directory ? "/" : ""));
    // Names sort by byte value, so "B.txt" comes before "a.txt", and a directory stands directly
    // before what it holds.
    EXPECT_EQ(names, (Strings{"docs/", "docs/B.txt", "docs/a.txt", "docs/b.txt", "docs/sub/",
                              "docs/sub/z"}));
    EXPECT_EQ(items.source(items.items[2]), t / "r/docs/a.txt");
    // The content is "/r/docs/a.txt", 13 bytes.
    EXPECT_EQ(items.items[2].size, 13u);

    // Another file that would be stored under the same name is refused.
    zof::Diagnostics twice;
    // Both arguments normalise to docs/a.txt, but the second names the file beside the root. The
    // first one keeps the name, and the second leaves a warning for the removed ".." and then an
    // error.
    items = zof::collect_inputs({"docs/a.txt", "../docs/a.txt"}, options, twice);
    EXPECT_EQ(items.items.size(), 1u);
    EXPECT_EQ(
        twice.messages(),
        (Strings{
            "zof: warning: ../docs/a.txt: leading '/' and '..' removed from stored names",
            "zof: " + t.path() + "/r/../docs/a.txt: stored as docs/a.txt twice, from two files"}));
}

// Names are looked up in a table that grows as the walk does: a name given
// again after many others is still found, whichever argument it comes from
// (the directory given twice looks up every name again).
TEST(CliNames, NameGivenAgainAfterManyFilesIsListedOnce) {
    vtest::TempDir t;
    ASSERT_EQ(mkdir((t / "d").c_str(), 0755), 0);
    const int files = 1500;
    for (int i = 0; i < files; i++) vtest::write_file(t / ("d/f" + std::to_string(i)), {});
    zof::WalkOptions options;
    options.root = t.path();
    zof::Diagnostics diag;
    // "d/f0" is listed by the first argument. Walking "d" then adds the directory and the other
    // 1499 files, and the last two arguments add nothing.
    auto items = zof::collect_inputs({"d/f0", "d", "d/f1499", "./d//"}, options, diag);
    EXPECT_EQ(diag.messages(), Strings{});
    // The extra one is the directory d itself.
    ASSERT_EQ(items.items.size(), size_t{files} + 1);
    Strings names;
    for (const auto& item : items.items) names.emplace_back(items.name(item));
    // A file named before its directory keeps its earlier place; the walk of d does not move it.
    EXPECT_EQ(names[0], "d/f0");
    EXPECT_EQ(names[1], "d");
    std::sort(names.begin(), names.end());
    // Sorting puts equal names next to each other, so finding no equal neighbours proves that no
    // name occurs twice.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Sets the time zone to UTC for the test and puts the old one back afterwards, so that the literal
// dates hold on any machine and other tests see the zone they started with.
class CliTimes : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Whether TZ was set is kept apart from its value, because an unset TZ and an empty one
        // mean different things. The value is copied because setenv may invalidate the pointer
        // from getenv.
        had_tz_ = tz != nullptr;
        if (tz) old_tz_ = tz;
        setenv("TZ", "UTC0", 1);
        // Makes the C library read the changed TZ; not every conversion to local time does so by
        // itself.
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(CliTimes, DosTimesRoundDownAndClampToTheirYears) {
    const struct {
        std::time_t t;
        uint32_t dos;
    } cases[] = {
        {315532800, zof::dos_time(1980, 1, 1, 0, 0, 0)},  // first DOS second
        {315532799, zof::dos_time(1980, 1, 1, 0, 0, 0)},  // one before it: clamped
        {0, zof::dos_time(1980, 1, 1, 0, 0, 0)},
        {1700000001, zof::dos_time(2023, 11, 14, 22, 13, 20)},  // odd second
        {4354819198, zof::dos_time(2107, 12, 31, 23, 59, 58)},
        {4354819200, zof::dos_time(2107, 12, 31, 23, 59, 58)},  // 2108-01-01: clamped
        {4354819201, zof::dos_time(2107, 12, 31, 23, 59, 58)},
    };
    // DOS times count in steps of two seconds from 1980 to 2107. 1700000001 is 22:13:21 UTC and
    // becomes 22:13:20; times outside the range take the nearest end instead of wrapping.
    for (const auto& tc : cases) EXPECT_EQ(zof::dos_time_from_system(tc.t), tc.dos) << tc.t;
}

// An input as walked from the root "/src".
struct FileItem {
    std::string name;
    // With these defaults a case that gives only a name means a regular, writable file of 10
    // bytes.
    mode_t mode = S_IFREG | 0644;
    uint64_t size = 10;
};

// Makes the Inputs that a walk would return, without any file on disk. The names in the messages
// come from the one argument's prefix: "big" is reported as /src/big.
zof::Inputs inputs_of(const std::vector<FileItem>& files) {
    zof::Inputs inputs;
    inputs.arguments.push_back({"/src/", 0});
    for (const FileItem& f : files) {
        zof::InputItem& item = inputs.add(f.name);
        item.mode = f.mode;
        item.size = f.size;
        item.mtime = 1700000000;
        // Derived from the mode, so the two cannot disagree.
        item.is_directory = S_ISDIR(f.mode);
    }
    return inputs;
}

TEST(CliPlan, HeadersCarryNamesTypesAndAttributes) {
    zof::PackOptions options;
    options.text_patterns = {"*.txt"};
    // Comments find their entries whichever separator the name uses and with a leading "./". A
    // missing final newline is added, and one already there is not doubled.
    options.entry_comments = {{"docs\\a.txt", "first"}, {"./docs/b.bin", "second\n"}};
    zof::Diagnostics diag;
    auto planned = zof::plan_entries(
        inputs_of({{"docs", S_IFDIR | 0755}, {"docs/a.txt"}, {"docs/b.bin", S_IFREG | 0444}}),
        options, diag);
    EXPECT_EQ(diag.messages(), Strings{});
    // The loop below indexes want by planned.size(), so a longer plan must stop the test here.
    ASSERT_EQ(planned.size(), 3u);
    // base_pos is the offset just after the last backslash: 5 in "docs\a.txt", 0 where there is
    // none. Mode 0444 has no write bit and gives the read-only attribute.
    const struct {
        const char* name;
        uint8_t type;
        uint16_t attributes;
        uint16_t base_pos;
        const char* comment;
    } want[] = {
        {"docs", kTypeDirectory, 0x10, 0, ""},
        {"docs\\a.txt", kTypeText, kAttrArchive, 5, "first\n"},
        {"docs\\b.bin", kTypeBinary, kAttrArchive | kAttrReadOnly, 5, "second\n"},
    };
    for (size_t i = 0; i < planned.size(); i++) {
        const zof::HeaderFields h = zof::planned_header(planned, i);
        EXPECT_EQ(h.file_name, want[i].name);
        EXPECT_EQ(h.entry_type, want[i].type) << want[i].name;
        EXPECT_EQ(h.file_attributes, want[i].attributes) << want[i].name;
        EXPECT_EQ(h.base_name_pos, want[i].base_pos) << want[i].name;
        EXPECT_EQ(h.comment, want[i].comment) << want[i].name;
        EXPECT_EQ(h.host_os, kHostMsDos);
        // This test does not fix the time zone, so the expected value is computed by the same
        // conversion instead of being written as a date.
        EXPECT_EQ(h.modified_time, zof::dos_time_from_system(1700000000));
    }
}

TEST(CliPlan, WhatTheFormatCannotHoldIsRefused) {
    // 250 + 1 + 250 + 1 + 11 bytes, two over the limit of 511.
    std::string deep = std::string(250, 'd') + "/" + std::string(250, 'e') + "/" +
                       std::string(11, 'f');  // 513 bytes
    const struct {
        FileItem item;
        std::string comment;
        std::string message;
    } cases[] = {
        {{"big", S_IFREG | 0644, uint64_t{1} << 31}, "",
         "zof: /src/big: file of 2 GiB or more: too large"},
        {{deep}, "", "zof: /src/" + deep + ": stored name of 513 bytes is over the limit of 511"},
        {{"long"}, std::string(2564, 'c'),  // 30 + "long" + 0 + comment + LF + 0
         "zof: /src/long: header of 2601 bytes is over the limit of 2600 (shorten its comment)"},
        {{"a\\b"}, "",
         "zof: /src/a\\b: name holds a backslash, which the module reads as a directory separator"},
        {{"c:x"}, "", "zof: /src/c:x: name would read as a drive letter and a path"},
    };
    for (const auto& tc : cases) {
        zof::PackOptions options;
        if (!tc.comment.empty()) options.entry_comments = {{tc.item.name, tc.comment}};
        zof::Diagnostics diag;
        zof::plan_entries(inputs_of({tc.item}), options, diag);
        EXPECT_EQ(diag.error_count(), 1) << tc.message;
        // Stops before messages()[0] would read from an empty list.
        ASSERT_FALSE(diag.messages().empty()) << tc.message;
        EXPECT_EQ(diag.messages()[0], tc.message);
    }
    // Exactly at the limits: accepted.
    zof::PackOptions options;
    // One byte less than the refused comment: 30 + 4 + 1 + 2563 + 1 + 1 = 2600.
    options.entry_comments = {{"long", std::string(2563, 'c')}};
    zof::Diagnostics diag;
    // The size is one byte under 2 GiB, and dropping two letters from deep leaves a name of 511
    // bytes.
    zof::plan_entries(inputs_of({{"long", S_IFREG | 0644, (uint64_t{1} << 31) - 1}, {deep.substr(2)}}),
                      options, diag);
    EXPECT_EQ(diag.error_count(), 0) << ::testing::PrintToString(diag.messages());
}

TEST(CliPlan, CommentsForNamesNotPackedAreRefused) {
    zof::PackOptions options;
    options.entry_comments = {{"docs/missing.txt", "x"}};
    zof::Diagnostics diag;
    // The planned file is fine in itself; the leftover comment alone causes the error.
    zof::plan_entries(inputs_of({{"docs/a.txt"}}), options, diag);
    EXPECT_EQ(diag.messages(),
              Strings{"zof: docs/missing.txt: entry comment for a name that is not packed"});
}

// The bar fills with the share done and fits the terminal: the whole line
// stays short of the last column, so that it never wraps, and the bar keeps
// its width as the figures grow.
TEST(CliProgress, BarFillsWithTheShareAndFitsTheTerminal) {
    const struct {
        uint64_t done, total;
        int columns;
        const char* line;
    } cases[] = {
        {0, 100 << 20, 31, "[          ]   0%  0/100 MiB"},
        {45 << 20, 100 << 20, 31, "[####      ]  45%  45/100 MiB"},
        {200 << 20, 100 << 20, 31, "[##########] 100%  100/100 MiB"},
        {45 << 20, 100 << 20, 80, "[#############                 ]  45%  45/100 MiB"},  // at most 30
        {12 << 20, 291ull << 20, 40, "[                   ]   4%  12/291 MiB"},  // sized for 100%
        {12 << 20, 291ull << 20, 20, "  4%  12/291 MiB"},  // no room for a bar of 4
        {12 << 20, 291ull << 20, 10, "  4%  12/"},
    };
    // The bar gets what remains after the brackets and the figures at their widest. With 31
    // columns, 30 are usable and "[] 100%  100/100 MiB" takes 20, which leaves 10; 45% of 10 is 4
    // marks, rounded down. Work beyond the total shows as 100%.
    for (const auto& c : cases) {
        std::string line = zof::progress_line(c.done, c.total, c.columns);
        EXPECT_EQ(line, c.line) << c.columns << " columns";
        EXPECT_LT(line.size(), static_cast<size_t>(c.columns));
    }
}

// The bar follows the counter that the packing threads add to, on its own
// thread, and finishing clears its line. (A pipe has no width: 80 columns.)
TEST(CliProgress, RedrawnFromTheCounterAndClearedAtTheEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* stream = fdopen(fds[1], "w");
    ASSERT_NE(stream, nullptr);
    std::string seen;
    // Reads until the text has turned up. Everything read stays in seen, so text that arrived with
    // an earlier read is found without waiting, and the last check has the whole output. Returns
    // false at the end of the pipe or on an error.
    auto read_until = [&](const std::string& text) {
        char buf[256];
        while (seen.find(text) == std::string::npos) {
            ssize_t got = read(fds[0], buf, sizeof buf);
            if (got <= 0) return false;
            seen.append(buf, static_cast<size_t>(got));
        }
        return true;
    };
    {
        zof::Progress progress(stream, 64u << 20, true);
        ASSERT_TRUE(read_until("\r[                              ]   0%  0/64 MiB"));
        // 16 of 64 MiB is 25%, and a quarter of 30 cells is 7 marks, rounded down.
        progress.done() += 16u << 20;
        ASSERT_TRUE(read_until("\r[#######                       ]  25%  16/64 MiB"));
        progress.done() += 48u << 20;
        ASSERT_TRUE(read_until("] 100%  64/64 MiB"));
        progress.finish();
    }
    // Closes the write end too. Without that the next read_until would wait forever instead of
    // meeting the end of the pipe. The Progress is already gone by then, as its scope has ended.
    std::fclose(stream);
    read_until("\x01");  // to the end of the pipe
    close(fds[0]);
    // The last line drawn; finishing must blank exactly this width and return to the first column.
    std::string line = "[" + std::string(30, '#') + "] 100%  64/64 MiB";
    // The size is tested first because the unsigned subtraction after it would wrap on short
    // output.
    EXPECT_TRUE(seen.size() > line.size() + 2 &&
                seen.compare(seen.size() - line.size() - 2, std::string::npos,
                             "\r" + std::string(line.size(), ' ') + "\r") == 0)
        << ::testing::PrintToString(seen);
    // Never a bar that is not a redraw in place.
    EXPECT_EQ(seen.find('\n'), std::string::npos);
}

TEST(CliSeed, ModifiersFollowTheSeed) {
    zof::ModifierSource a(7), b(7), c(8);
    std::vector<uint8_t> va, vb, vc;
    for (int i = 0; i < 16; i++) {
        va.push_back(a.next());
        vb.push_back(b.next());
        vc.push_back(c.next());
    }
    EXPECT_EQ(va, vb);
    EXPECT_NE(va, vc);
    std::sort(va.begin(), va.end());
    // unique drops only equal neighbours, hence the sort before it. More than 8 of the 16 values
    // must differ.
    EXPECT_GT(std::unique(va.begin(), va.end()) - va.begin(), 8);  // not a constant byte
}

}  // namespace
