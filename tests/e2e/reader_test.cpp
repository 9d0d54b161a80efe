// Finding the archive in the program file and reading its headers, seen from
// outside: the scan window, decoy marks, header sizes, damaged and hostile
// headers, extended headers and files that end too early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;

Bytes bytes_of(const std::string& s) { return vtest::string_to_bytes(s); }

zof::HeaderFields main_header(const std::string& comment) {
    return zof::make_main_header("R.ZOF", comment, zof::dos_time(2004, 5, 6, 7, 8, 10));
}

zof::Entry alpha() { return zof::make_stored_entry("A.TXT", bytes_of("alpha\n")); }

Bytes one_entry_archive() { return zof::build_archive(main_header("REAL\n"), {alpha()}); }

// The module, then `front` (padding, decoys), then the archive.
Bytes sfx_with(const Bytes& front, const Bytes& archive) {
    Bytes file = vtest::module_bytes();
    if (file.size() < kScanStart) file.resize(kScanStart, 0);
    file.insert(file.end(), front.begin(), front.end());
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

Bytes header_bytes(const zof::HeaderFields& h) {
    Bytes out;
    zof::append_header(out, h);
    return out;
}

// The last line of the output, and whether the run found the real archive.
struct Outcome {
    int status;
    std::string last_line;
    bool real_comment;
};

class Reader : public ::testing::Test {
protected:
    vtest::Result run(const Bytes& file, const std::vector<std::string>& args = {"-l"}) {
        std::string sfx = vtest::write_file(dir_ / "r.exe", file, true);
        vtest::Run r;
        r.args = args;
        r.input = "n\n";
        r.cwd = dir_.path();
        r.timeout_seconds = 20;  // a run takes milliseconds; a loop without end fails
        vtest::Result result = vtest::run_sfx(sfx, r);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.err, "");
        return result;
    }
    Outcome outcome(const Bytes& file, const std::vector<std::string>& args = {"-l"}) {
        vtest::Result r = run(file, args);
        std::vector<std::string> ls = vtest::lines(r.out);
        return {r.status, ls.empty() ? "" : ls.back(),
                r.out.find("\nREAL\n") != std::string::npos};
    }
    size_t archive_offset() const { return std::max<size_t>(vtest::module_bytes().size(), kScanStart); }

    vtest::TempDir dir_;
};

const char kListed[] = "     1 files          6          6 1.000";
const char kCantRead[] = "Can't read file!  Damaged file?";

TEST_F(Reader, ScanWindowEndsBeforeOffset25000) {
    struct Case {
        size_t offset;
        int status;
        const char* last_line;
    } cases[] = {
        {0, 0, kListed},  // right behind the module
        {22500, 0, kListed},
        {24999, 0, kListed},  // the last offset examined
        {25000, 1, "Bad archive header"},
        {25001, 1, "Bad archive header"},
    };
    for (const Case& c : cases) {
        size_t at = std::max(c.offset, archive_offset());
        Outcome o = outcome(sfx_with(Bytes(at - archive_offset(), 0), one_entry_archive()));
        EXPECT_EQ(o.status, c.status) << at;
        EXPECT_EQ(o.last_line, c.last_line) << at;
    }
}

TEST_F(Reader, DecoysInFrontOfTheArchive) {
    Bytes damaged_copy = header_bytes(main_header("DECOY\n"));
    damaged_copy[10] ^= 0x01;  // a basic-header byte: its CRC no longer matches
    zof::HeaderFields oversized = main_header("DECOY\n");
    oversized.comment += std::string(2601 - zof::basic_header(oversized).size(), 'd');
    ASSERT_EQ(zof::basic_header(oversized).size(), 2601u);
    struct Case {
        const char* what;
        Bytes front;
        int status;
        const char* last_line;
        bool real;
    } cases[] = {
        {"a header copy with a bad CRC", damaged_copy, 0, kListed, true},
        {"a header of 2601 bytes with a matching CRC", header_bytes(oversized), 0, kListed, true},
        {"a size above 2600 right before the archive", {0x60, 0xEA, 0x29, 0x0A}, 0, kListed, true},
        // Its 16 bytes and CRC overlap the real header: the scan resumes one
        // byte after the decoy's first byte, not behind what it read.
        {"a small size over the real header", {0x60, 0xEA, 0x10, 0x00}, 0, kListed, true},
        {"a 0x60 right before the mark", {0x60}, 0, kListed, true},
        {"0x60 pairs that are no mark", {0x60, 0x60, 0xAE, 0x60, 0x00, 0xEA}, 0, kListed, true},
        // Size 0 and a zero CRC pass the scan; the main header read then finds
        // the end-of-archive header.
        {"size 0 and a zero CRC", {0x60, 0xEA, 0, 0, 0, 0, 0, 0}, 1, "Bad archive header", false},
    };
    for (const Case& c : cases) {
        // A module near its budget leaves no room for a decoy of a whole
        // header in front of an archive that must still start below 25000;
        // a smaller module (the other processor's) tests that case.
        if (archive_offset() + c.front.size() >= kScanEnd) continue;
        Outcome o = outcome(sfx_with(c.front, one_entry_archive()));
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.last_line, c.last_line) << c.what;
        EXPECT_EQ(o.real_comment, c.real) << c.what;
    }
}

TEST_F(Reader, ProgramFileWithoutArchive) {
    // The scan reads up to offset 25000: a shorter file ends in the middle of it.
    Bytes module_only = sfx_with({}, {});
    EXPECT_EQ(outcome(module_only).last_line, kCantRead);
    EXPECT_EQ(outcome(module_only).status, 1);
    Outcome longer = outcome(sfx_with(Bytes(26000 - module_only.size(), 0x60), {}));
    EXPECT_EQ(longer.last_line, "Bad archive header");
    EXPECT_EQ(longer.status, 1);
}

// The largest basic header is read whole; one byte more is refused before
// anything of it is read.
TEST_F(Reader, HeaderSizes2600And2601) {
    auto entry_of_size = [](size_t size) {
        zof::Entry e = alpha();
        e.header.comment = std::string(size - zof::basic_header(e.header).size(), 'c');
        EXPECT_EQ(zof::basic_header(e.header).size(), size);
        return e;
    };
    zof::HeaderFields big_main = main_header("REAL\n");
    big_main.comment += std::string(2600 - zof::basic_header(big_main).size(), '.');
    struct Case {
        const char* what;
        Bytes archive;
        int status;
        const char* last_line;
    } cases[] = {
        {"entry header of 2600", zof::build_archive(main_header("REAL\n"), {entry_of_size(2600)}), 0,
         kListed},
        {"entry header of 2601", zof::build_archive(main_header("REAL\n"), {entry_of_size(2601)}), 1,
         "Bad archive header"},
        {"main header of 2600",
         zof::build_archive(big_main, {alpha()}), 0,
         kListed},
    };
    for (const Case& c : cases) {
        vtest::Result r = run(sfx_with({}, c.archive));
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(vtest::lines(r.out).back(), c.last_line) << c.what;
        EXPECT_NE(r.out.find("\nREAL\n"), std::string::npos) << c.what;
        EXPECT_EQ(r.out.find("Filename") != std::string::npos, c.status == 0) << c.what;
    }
    vtest::Result big = run(sfx_with({}, zof::build_archive(big_main, {})));
    // Its comment of 2563 bytes is shown cut to 2047.
    EXPECT_NE(big.out.find("\n" + big_main.comment.substr(0, 2047) + "     0 file(s)\n"),
              std::string::npos);
}

TEST_F(Reader, DamagedEntryHeaders) {
    const Bytes good = sfx_with({}, one_entry_archive());
    const size_t entry_at = archive_offset() + header_bytes(main_header("REAL\n")).size();
    const size_t entry_size = header_bytes(alpha().header).size();
    zof::Entry long_data = alpha();
    long_data.header.compressed_size += 1;  // the next header is looked for a byte late
    Bytes no_end_mark = good;
    no_end_mark[good.size() - 4] = 0;  // the end header's mark
    struct Case {
        const char* what;
        Bytes file;
        const char* last_line;
    } cases[] = {
        {"a name byte", vtest::damage::flip(good, entry_at + 4 + 30, 0x20), "Header data error"},
        {"the size field of the fixed part", vtest::damage::flip(good, entry_at + 4 + 12, 0x01),
         "Header data error"},
        {"a CRC byte", vtest::damage::flip(good, entry_at + entry_size - 5), "Header data error"},
        {"the mark", vtest::damage::flip(good, entry_at + 1, 0x01), "Bad archive header"},
        {"a size one too large",
         sfx_with({}, zof::build_archive(main_header("REAL\n"), {long_data})), "Bad archive header"},
        {"the end header's mark", no_end_mark, "Bad archive header"},
    };
    for (const Case& c : cases) {
        vtest::Result r = run(c.file);
        EXPECT_EQ(r.status, 1) << c.what;
        std::vector<std::string> ls = vtest::lines(r.out);
        ASSERT_GE(ls.size(), 2u) << c.what;
        EXPECT_EQ(ls.back(), c.last_line) << c.what;
        EXPECT_EQ(ls[ls.size() - 2], "") << c.what;  // the fatal line feed in front
    }
}

// Extended headers, after the main header and after entry headers, are
// passed over whatever they hold: here whole valid headers and stray marks.
TEST_F(Reader, ExtendedHeadersAreSkippedWhateverTheyHold) {
    zof::Entry evil = zof::make_stored_entry("EVIL.TXT", bytes_of("evil\n"));
    Bytes evil_bytes = header_bytes(evil.header);
    evil_bytes.insert(evil_bytes.end(), evil.data.begin(), evil.data.end());
    zof::HeaderFields main = main_header("REAL\n");
    std::vector<zof::Entry> entries = {alpha(), zof::make_stored_entry("DOCS\\B.TXT", bytes_of("b"))};
    const Bytes plain = sfx_with({}, zof::build_archive(main, entries));
    main.extended = {evil_bytes, {0x60, 0xEA, 0x00, 0x00}};
    entries[0].header.extended = {Bytes(1, 0x60), evil_bytes};
    entries[1].header.extended = {Bytes(4000, 0xEA)};
    const Bytes extended = sfx_with({}, zof::build_archive(main, entries));
    for (const char* command : {"-l", "-v", "-t"}) {
        vtest::Result want = run(plain, {command});
        vtest::Result got = run(extended, {command});
        EXPECT_EQ(got.status, 0) << command;
        EXPECT_EQ(got.out, want.out) << command;
        EXPECT_EQ(got.out.find("EVIL"), std::string::npos) << command;
    }
}

TEST_F(Reader, FileCutShort) {
    const Bytes file = sfx_with({}, one_entry_archive());
    const size_t main_at = archive_offset();
    const size_t entry_at = main_at + header_bytes(main_header("REAL\n")).size();
    const size_t data_at = entry_at + header_bytes(alpha().header).size();
    const size_t end_at = data_at + 6;
    ASSERT_EQ(end_at + 4, file.size());
    struct Case {
        const char* where;
        size_t size;
    } cases[] = {
        {"in the main header's size", main_at + 3},
        {"in the main basic header", main_at + 10},
        {"in the main header's extended terminator", entry_at - 1},
        {"before the entry header", entry_at},
        {"in the entry basic header", entry_at + 20},
        {"in the entry data", data_at + 3},
        {"before the end header", end_at},
        {"in the end header", end_at + 2},
    };
    for (const Case& c : cases)
        for (const char* command : {"-l", "-t"}) {
            vtest::Result r = run(vtest::damage::truncate(file, c.size), {command});
            EXPECT_EQ(r.status, 1) << command << " cut " << c.where;
            EXPECT_EQ(r.out.substr(r.out.size() - 33), std::string("\n") + kCantRead + "\n")
                << command << " cut " << c.where;
        }
}

// A size with its top bit set is a forward distance: a size that, taken as
// negative, would lead back to the entry's own header must not make the pass
// read that header again and again.
TEST_F(Reader, HostileSizesNeverSendThePassBack) {
    const uint32_t back_to_header = 0u - (uint32_t)header_bytes(alpha().header).size();
    zof::Entry garbled = alpha();
    garbled.header.entry_flags |= kFlagGarbled;
    struct Case {
        std::vector<std::string> args;
        uint32_t size;
        bool is_garbled;
        int listed;
    } cases[] = {
        {{"-l"}, back_to_header, false, 1},
        {{"-v"}, back_to_header - 6, false, 1},
        {{"-t", "nomatch"}, back_to_header, false, 0},
        {{"-xy", "nomatch"}, back_to_header, false, 0},
        {{"-xy"}, back_to_header, true, 0},  // skipped as encrypted
        {{"-l"}, 0x80000000u, false, 1},
        {{"-l"}, 0xFFFFFFFFu, false, 1},
    };
    for (const Case& c : cases) {
        zof::Entry e = c.is_garbled ? garbled : alpha();
        e.header.compressed_size = c.size;
        vtest::Result r = run(sfx_with({}, zof::build_archive(main_header("REAL\n"), {e})), c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " size " << c.size;
        EXPECT_EQ(vtest::lines(r.out).back(), kCantRead) << c.args[0] << " size " << c.size;
        size_t count = 0;
        for (size_t at = r.out.find("\nA.TXT "); at != std::string::npos; at = r.out.find("\nA.TXT ", at + 1))
            count++;
        EXPECT_EQ(count, (size_t)c.listed) << c.args[0] << " size " << c.size;
    }
}

}  // namespace
