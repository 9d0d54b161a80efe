// Faults during extraction: a full disk, an archive cut short, a break in the
// middle of an entry, and data that fails its CRC. Whatever ends the run, the
// file being written is removed and the files completed before it stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;
using zof::Entry;

const uint32_t kDate = zof::dos_time(2024, 5, 6, 7, 8, 10);

Bytes pattern(size_t size) {
    Bytes b(size);
    uint32_t x = 12345;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 23);
    }
    return b;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// first.txt, the entry under test, last.txt.
struct ThreeEntries {
    vtest::TempDir dir;
    std::string work = dir / "work";
    Bytes first = vtest::string_to_bytes("completed before\n");
    Bytes sfx;
    std::string sfx_path;

    explicit ThreeEntries(const Entry& middle) {
        EXPECT_EQ(mkdir(work.c_str(), 0777), 0);
        sfx = vtest::make_sfx(zof::build_archive(
            zof::make_main_header("t.zof", "", kDate),
            {zof::make_stored_entry("first.txt", first), middle,
             zof::make_stored_entry("last.txt", vtest::string_to_bytes("the last entry"))}));
        sfx_path = dir / "t.exe";
    }
    // The offset of the middle entry's data in the file.
    size_t data_offset(const Bytes& data) const {
        auto at = std::search(sfx.begin(), sfx.end(), data.begin(), data.begin() + 64);
        EXPECT_NE(at, sfx.end());
        return static_cast<size_t>(at - sfx.begin());
    }
    vtest::Result run(const Bytes& file, vtest::Run r) {
        vtest::write_file(sfx_path, file, true);
        r.cwd = work;
        if (r.input.empty()) r.input = "y\n";
        return vtest::run_sfx(sfx_path, r);
    }
    void expect_first_kept_and_rest_gone(const std::string& middle_name) {
        EXPECT_EQ(vtest::read_file(work + "/first.txt"), first);
        EXPECT_FALSE(exists(work + "/" + middle_name)) << "partial file left behind";
        EXPECT_FALSE(exists(work + "/last.txt"));
    }
};

TEST(Faults, DiskFullEndsTheRunAndRemovesThePartialFile) {
    const struct {
        const char* what;
        uint8_t type;
        size_t size;
        long limit;
    } cases[] = {
        {"a chunk's write fails", kTypeBinary, 200000, 65536},
        {"a text byte's write fails", kTypeText, 200000, 65536},
        // The byte behind the first chunk stays in the stream's buffer with
        // the chunk's tail: the failure shows only when the file is closed.
        {"the close fails", kTypeBinary, 26625, 25000},
        {"the first chunk fails", kTypeBinary, 26624, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Entry big = zof::make_stored_entry("big.bin", pattern(c.size));
        big.header.entry_type = c.type;
        ThreeEntries t(big);
        vtest::Run r;
        r.args = {"-x", "-y"};
        r.file_size_limit = c.limit;
        vtest::Result res = t.run(t.sfx, r);
        EXPECT_EQ(res.status, 1);
        EXPECT_TRUE(ends_with(res.out, "\nCan't write file!  Disk full?\n")) << res.out;
        EXPECT_NE(res.out.find("Extracting big.bin\nUnstoring     "), std::string::npos);
        EXPECT_EQ(res.out.find("OK   \n", res.out.find("big.bin")), std::string::npos);
        t.expect_first_kept_and_rest_gone("big.bin");
    }
}

TEST(Faults, StoredEntryCutShortEndsTheRunAndRemovesThePartialFile) {
    const Bytes data = pattern(60000);
    for (size_t kept : {40000u, 10000u, 0u}) {
        for (const char* command : {"-x", "-t"}) {
            SCOPED_TRACE(testing::Message() << command << " with " << kept << " bytes kept");
            ThreeEntries t(zof::make_stored_entry("cut.bin", data));
            vtest::Run r;
            r.args = {command, "-y"};
            vtest::Result res = t.run(vtest::damage::truncate(t.sfx, t.data_offset(data) + kept), r);
            EXPECT_EQ(res.status, 1);
            EXPECT_TRUE(ends_with(res.out, "\nCan't read file!  Damaged file?\n")) << res.out;
            if (std::string(command) == "-x") {
                t.expect_first_kept_and_rest_gone("cut.bin");
            } else {
                EXPECT_EQ(vtest::tree(t.work), std::vector<std::string>{});
            }
        }
    }
}

TEST(Faults, BreakInTheMiddleOfALargeEntryRemovesThePartialFile) {
    // Far more data than the output a slowly read pipe lets the module print
    // ahead of the signal (a page of ten-byte indicators, one per chunk).
    const Bytes data = pattern(24u << 20);
    // The CPU time limit's SIGXCPU takes the break's way as well.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        ThreeEntries t(zof::make_stored_entry("big.bin", data));
        vtest::Run r;
        r.args = {"-x", "-y"};
        r.signal = sig;
        r.signal_after = "big.bin\nUnstoring     " "  25165824 bytes,    0%\b\b\b\b\b";
        vtest::Result res = t.run(t.sfx, r);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.term_signal, 0);
        EXPECT_TRUE(ends_with(res.out, "\nBreak signaled!\n")) << res.out.substr(res.out.size() - 200);
        // Stopped inside the entry: no verdict, and the last indicator short of the end.
        size_t size_line = res.out.find("25165824 bytes, ");
        ASSERT_NE(size_line, std::string::npos);
        EXPECT_EQ(res.out.find("OK   ", size_line), std::string::npos);
        EXPECT_EQ(res.out.find("100%", size_line), std::string::npos);
        t.expect_first_kept_and_rest_gone("big.bin");
    }
}

// A reader of the output that goes away (head -1) ends the run as a break
// does: the partial file removed, status 1, no signal's death, and nothing
// more written to the closed pipe.
TEST(Faults, ClosedOutputInTheMiddleOfALargeEntryRemovesThePartialFile) {
    const Bytes data = pattern(24u << 20);
    ThreeEntries t(zof::make_stored_entry("big.bin", data));
    vtest::Run r;
    r.args = {"-x", "-y"};
    r.close_output_after = "big.bin\nUnstoring     " "  25165824 bytes,    0%\b\b\b\b\b";
    vtest::Result res = t.run(t.sfx, r);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.term_signal, 0);
    EXPECT_EQ(res.err, "");
    t.expect_first_kept_and_rest_gone("big.bin");
}

// A file that exists is replaced only when its entry is complete and sound:
// a break, a full disk or a data error after the Yes to "Overwrite? " leaves
// the old file whole. No other file is left.
TEST(Faults, AReplacedFileIsKeptUntilItsEntryIsComplete) {
    const Bytes data = pattern(24u << 20);
    const Bytes old = vtest::string_to_bytes("the old contents\n");
    enum class Fault { kNone, kBreak, kDiskFull, kDataError, kCpuLimit, kClosedOutput };
    for (Fault fault : {Fault::kNone, Fault::kBreak, Fault::kDiskFull, Fault::kDataError, Fault::kCpuLimit,
                        Fault::kClosedOutput}) {
        SCOPED_TRACE(static_cast<int>(fault));
        ThreeEntries t(zof::make_stored_entry("big.bin", data));
        std::string target = t.work + "/big.bin";
        vtest::write_file(target, old);
        ASSERT_EQ(chmod(target.c_str(), 0750), 0);
        vtest::Run r;
        r.args = {"-x"};
        r.input = "y\n";
        Bytes file = t.sfx;
        if (fault == Fault::kBreak || fault == Fault::kCpuLimit) {
            r.signal = fault == Fault::kBreak ? SIGINT : SIGXCPU;
            r.signal_after = "Unstoring     " "  25165824 bytes,    0%\b\b\b\b\b";
        }
        if (fault == Fault::kClosedOutput) r.close_output_after = "Unstoring     " "  25165824 bytes,    0%\b\b\b\b\b";
        if (fault == Fault::kDiskFull) r.file_size_limit = 1 << 20;
        if (fault == Fault::kDataError) file = vtest::damage::flip(file, t.data_offset(data) + 100, 0x01);
        vtest::Result res = t.run(file, r);
        EXPECT_NE(res.out.find("Overwrite? Extracting big.bin\n"), std::string::npos) << res.out;
        EXPECT_EQ(res.status, fault == Fault::kNone ? 0 : 1);
        EXPECT_EQ(res.term_signal, 0);
        Bytes expected = data;
        if (fault != Fault::kNone) expected = old;
        EXPECT_TRUE(vtest::read_file(target) == expected) << "big.bin not as expected";
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0750u) << "the old file's permission bits";
        std::vector<std::string> names = {"big.bin", "first.txt"};
        if (fault == Fault::kNone || fault == Fault::kDataError) names.push_back("last.txt");
        EXPECT_EQ(vtest::tree(t.work), names);
    }
}

TEST(Faults, CrcMismatchKeepsTheFileAndGoesOnWithTheNextEntry) {
    const Bytes data = pattern(30000);
    const uint32_t time = zof::dos_time(2011, 11, 11, 11, 11, 10);
    Entry bad = zof::make_stored_entry("bad.bin", data, time);
    bad.header.file_attributes = 0x21;
    const std::string indicators = "   0%\b\b\b\b\b  88%\b\b\b\b\b 100%\b\b\b\b\b";
    const std::string next = " 100%\b\b\b\b\bOK   \n     3 file(s)\n\nFound     1 error(s)!\n";
    for (const char* command : {"-x", "-t"}) {
        SCOPED_TRACE(command);
        ThreeEntries t(bad);
        vtest::Run r;
        r.args = {command, "-y"};
        Bytes damaged = vtest::damage::flip(t.sfx, t.data_offset(data) + 29999, 0x01);
        vtest::Result res = t.run(damaged, r);
        EXPECT_EQ(res.status, 1);
        std::string line = std::string(command) == "-x" ? "Extracting bad.bin\nUnstoring     " : "Testing bad.bin\n";
        EXPECT_NE(res.out.find(line + "     30000 bytes, " + indicators + "Data error!\n"), std::string::npos)
            << res.out;
        EXPECT_TRUE(ends_with(res.out, next)) << res.out;
        if (std::string(command) == "-t") continue;
        std::string kept = t.work + "/bad.bin";
        Bytes expected = data;
        expected[29999] ^= 0x01;
        EXPECT_EQ(vtest::read_file(kept), expected);
        struct stat st;
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, vtest::unix_time_of(time));
        EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only as stored";
        EXPECT_TRUE(exists(t.work + "/last.txt"));
    }
}

// Data that fails its check never replaces a file: the old one stays as it
// was, the new data is removed, the error is reported and counted as for a
// new file, which keeps its data as it always did. Wrong data: a byte
// flipped, a garbled entry unscrambled with the wrong password, a stored
// entry whose stored size is not its original size (its CRC-32 matching
// all the same).
TEST(Faults, ADataErrorNeverReplacesAFile) {
    const Bytes data = pattern(30000);
    const Bytes old = vtest::string_to_bytes("the old contents\n");
    enum class Bad { kFlipped, kWrongPassword, kSizes };
    for (Bad bad : {Bad::kFlipped, Bad::kWrongPassword, Bad::kSizes}) {
        for (bool replacing : {true, false}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(bad) << (replacing ? " replacing" : " new"));
            Entry middle = zof::make_stored_entry("bad.bin", data);
            Bytes written = data;  // what a new file holds after the entry
            vtest::Run r;
            r.args = {"-x", "-y"};
            if (bad == Bad::kWrongPassword) {
                middle.header.entry_flags |= kFlagGarbled;
                middle.header.garble_modifier = 9;
                zof::garble(middle.data.data(), middle.data.size(), "right", 9);
                r.args.push_back("-gwrong");
                written = middle.data;
                zof::garble(written.data(), written.size(), "wrong", 9);
            }
            if (bad == Bad::kSizes) middle.header.original_size = 1;
            ThreeEntries t(middle);
            Bytes file = t.sfx;
            if (bad == Bad::kFlipped) {
                file = vtest::damage::flip(file, t.data_offset(data) + 200, 0x01);
                written[200] ^= 0x01;
            }
            std::string target = t.work + "/bad.bin";
            if (replacing) {
                vtest::write_file(target, old);
                ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            }
            vtest::Result res = t.run(file, r);
            EXPECT_EQ(res.status, 1);
            EXPECT_NE(res.out.find("Data error!\n"), std::string::npos) << res.out;
            EXPECT_TRUE(ends_with(res.out, "     3 file(s)\n\nFound     1 error(s)!\n")) << res.out;
            EXPECT_TRUE(vtest::read_file(target) == (replacing ? old : written)) << "bad.bin not as expected";
            if (replacing) {
                struct stat st;
                ASSERT_EQ(stat(target.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's permission bits";
            }
            EXPECT_EQ(vtest::tree(t.work), (std::vector<std::string>{"bad.bin", "first.txt", "last.txt"}));
        }
    }
}

}  // namespace
