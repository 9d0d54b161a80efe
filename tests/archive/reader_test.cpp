// Reading headers into EntryHeader: texts that stay inside the basic header,
// the conversions of foreign hosts, extended headers, the end header, and the
// forward-only skip over entry data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "pack/archive_writer.h"
#include "pack/whole_check.h"
#include "support/module_file.h"

namespace {

using zof::Bytes;
using zof::HeaderFields;

// Mark, size, the given basic header bytes, their CRC, no extended header.
Bytes framed(const Bytes& basic) {
    Bytes out;
    // Appends the low `bytes` bytes of value, lowest first: put(0x1234, 2) gives 34 12.
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) out.push_back((uint8_t)(value >> (8 * i)));
    };
    put(kHeaderMark, 2);
    put((uint32_t)basic.size(), 2);
    for (uint8_t b : basic) out.push_back(b);
    // The CRC covers the basic header alone, not the mark or the size. It has to match even for
    // the deliberately short headers, so that the reader gets as far as their fields.
    put(zof::crc32_of(basic), 4);
    put(0, 2);  // no extended header
    return out;
}

// Goes through the writer, so the result is well formed; the tests that need a cut or inconsistent
// basic header build it with framed() instead.
Bytes header_of(const HeaderFields& h) {
    Bytes out;
    zof::append_header(out, h);
    return out;
}

// base_name_pos is derived from the name here, 5 for "DOCS\A.TXT"; a test that wants a wrong
// position overwrites it afterwards.
HeaderFields entry(const std::string& name, const std::string& comment = "") {
    HeaderFields h;
    h.file_name = name;
    h.comment = comment;
    h.base_name_pos = zof::base_name_position(name);
    return h;
}

// The reader under test is one global record, not a member, so each test starts by resetting it
// and ends by closing its file. Within a test, load() may be called many times and what the reader
// remembers carries over.
class ReadHeader : public ::testing::Test {
protected:
    void SetUp() override {
        crc32_make_table();
        reset_reader();
    }
    void TearDown() override {
        close_archive();
    }
    // Replaces the open archive but does not reset the reader, which the secured test relies on. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void load(const Bytes& bytes) {
        close_archive();
        // The file works in buffer_, which every load shares, so the previous archive must be
        // closed before this one is opened.
        open_archive(vtest::module_file_reading(bytes.data(), bytes.size(), buffer_, sizeof buffer_));
        ASSERT_NE(reader.file, nullptr);
    }
    // Reads a header full of non-zero bytes, so that a later read that strays
    // past its own basic header would pick them up.
    void fill_header_buffer() {
        // The comment is sized so that the basic header comes to 2600 bytes: 30 fixed, 7 for
        // "FILLER" and its zero, 2562 times 'Z', and 1 for the comment's zero.
        HeaderFields big = entry("FILLER", std::string(2600 - 30 - 7 - 1, 'Z'));
        // 0x5A is 'Z' as well, so stale bytes show up in the numeric fields just as in the texts.
        big.compressed_size = big.original_size = 0x5A5A5A5A;
        load(header_of(big));
        ASSERT_EQ(read_header(kEntryHeader), 1);
        // The last byte is the comment's zero, so the one before it being 'Z' proves that the
        // buffer was filled right to its end.
        ASSERT_EQ(reader_bytes.header[kMaxHeaderSize - 2], 'Z');
    }
    static std::string base_name() { return reader.entry.base_name; }
    // base_name is a pointer into file_name's own array; the range is half open, so a pointer to
    // the final zero byte still passes and one past the array does not.
    static bool base_name_inside_file_name() {
        return reader.entry.base_name >= reader.entry.file_name &&
               reader.entry.base_name < reader.entry.file_name + kPathSize;
    }
    uint8_t buffer_[8192];
};

TEST_F(ReadHeader, TextsAreCutAtTheEndOfTheBasicHeader) {
    Bytes fixed = zof::basic_header(entry(""));
    fixed.resize(30);  // the fixed part alone
    // Appends by iterators, so zero bytes within the tail are kept. Tails with such a byte are
    // built with an explicit length, since a std::string made from the bare literal would stop at
    // the first zero.
    auto with = [&](const std::string& tail) {
        Bytes b = fixed;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The last two cases carry 35 bytes and move the place where the texts begin. A fixed part of
    // 200 puts it outside the header. One of 34 puts it on the last byte, a zero, so the name is
    // empty and nothing is left for the comment.
    struct Case {
        const char* what;
        Bytes basic;
        std::string name, comment;
    } cases[] = {
        {"name without its zero byte", with("NAME"), "NAME", ""},
        {"comment without its zero byte", with(std::string("N\0COMM", 6)), "N", "COMM"},
        {"nothing behind the fixed part", fixed, "", ""},
        {"fixed part beyond the basic header",
         [&] { Bytes b = with(std::string("AB\0C\0", 5)); b[kOffFixedPartSize] = 200; return b; }(),
         "", ""},
        {"fixed part ends inside the name", [&] {
             Bytes b = with(std::string("AB\0C\0", 5)); b[kOffFixedPartSize] = 34; return b; }(),
         "", ""},
    };
    for (const Case& c : cases) {
        // Needed before every case: over a zeroed buffer, a read past the end would find a zero
        // byte and look correct.
        fill_header_buffer();
        load(framed(c.basic));
        ASSERT_EQ(read_header(kEntryHeader), 1) << c.what;
        EXPECT_EQ(std::string(reader.entry.file_name), c.name) << c.what;
        EXPECT_EQ(std::string(reader.entry.comment), c.comment) << c.what;
        EXPECT_TRUE(base_name_inside_file_name()) << c.what;
    }
}

TEST_F(ReadHeader, FixedFieldsBeyondAShortBasicHeaderReadAsZero) {
    fill_header_buffer();
    Bytes basic = zof::basic_header(entry("X"));
    // The sizes, the attributes and the texts, which begin at 30, all lie beyond byte 12. Had the
    // reader taken them from the buffer, the sizes would come out as 0x5A5A5A5A from the filler.
    basic.resize(12);  // ends before compressed_size
    load(framed(basic));
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_EQ(reader.entry.compressed_size, 0);
    EXPECT_EQ(reader.entry.original_size, 0);
    EXPECT_EQ(reader.entry.file_attributes, 0);
    EXPECT_EQ(std::string(reader.entry.file_name), "");
}

TEST_F(ReadHeader, BaseNameStaysInsideFileName) {
    // In "AB" position 2 is the terminating zero and everything above it lies beyond the text, so
    // each of these must give an empty base name, not stale bytes or an address outside the array.
    struct Case {
        const char* name;
        uint16_t pos;
        const char* base;
    } cases[] = {
        {"DOCS\\A.TXT", 5, "A.TXT"}, {"AB", 2, ""},     {"AB", 3, ""},   {"AB", 511, ""},
        {"AB", 512, ""},            {"AB", 600, ""},    {"AB", 0xFFFF, ""},
    };
    for (const Case& c : cases) {
        HeaderFields h = entry(c.name);
        h.base_name_pos = c.pos;
        load(header_of(h));
        ASSERT_EQ(read_header(kEntryHeader), 1);
        // The stored position is reported unchanged, even 0xFFFF; only the pointer derived from it
        // is bounded.
        EXPECT_EQ(reader.entry.base_name_pos, c.pos);
        EXPECT_TRUE(base_name_inside_file_name()) << c.pos;
        EXPECT_EQ(base_name(), c.base) << c.pos;
    }
}

TEST_F(ReadHeader, LongTextsAreCutAndTheCommentIsFoundBehindTheWholeName) {
    // The comment must be looked for after all 600 bytes of the name in the header. Continuing
    // from the end of the cut copy would return more n's.
    load(header_of(entry(std::string(600, 'n'), "after the name")));
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_EQ(std::string(reader.entry.file_name), std::string(kPathSize - 1, 'n'));
    EXPECT_EQ(std::string(reader.entry.comment), "after the name");

    // 30 fixed bytes, 2 for the name and 2501 for the comment make 2533, so the header itself is
    // still accepted and only the copy of the comment is cut.
    load(header_of(entry("N", std::string(2500, 'c'))));
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_EQ(std::string(reader.entry.comment), std::string(kCommentSize - 1, 'c'));
}

TEST_F(ReadHeader, ForeignHostsLoseBit7AndSlashPathsBecomeBackslashes) {
    // Host 0 keeps its bytes; host 2 has bit 7 cleared in both texts, so 0xE9 becomes 0x69, 'i',
    // and 0xE0 becomes 0x60, a backquote. The slash flag changes the name only: the comment "a/b"
    // stays as it is.
    struct Case {
        uint8_t host, flags;
        std::string name, comment;
        std::string want_name, want_comment;
    } cases[] = {
        {0, 0, "d\xe9j\xe0/x", "caf\xe9/", "d\xe9j\xe0/x", "caf\xe9/"},
        {0, kFlagSlashPaths, "A/B/C", "a/b", "A\\B\\C", "a/b"},
        {2, 0, "d\xe9j\xe0/x", "caf\xe9\x9b", "dij`/x", "cafi\x1b"},
        {2, kFlagSlashPaths, "A\xafz", "c/\xaf", "A\\z", "c//"},  // 0xAF becomes '/', then '\'
    };
    for (const Case& c : cases) {
        HeaderFields h = entry(c.name, c.comment);
        h.host_os = c.host;
        h.entry_flags = c.flags;
        load(header_of(h));
        ASSERT_EQ(read_header(kEntryHeader), 1);
        EXPECT_EQ(std::string(reader.entry.file_name), c.want_name) << c.name;
        EXPECT_EQ(std::string(reader.entry.comment), c.want_comment) << c.comment;
    }
}

TEST_F(ReadHeader, OnlyTheMainHeaderSetsSecured) {
    HeaderFields h = zof::make_main_header("A.ZOF");
    // Both flags are set so that one read shows the difference: garbled is taken from an entry
    // header, secured is not.
    h.entry_flags = kFlagSecured | kFlagGarbled;
    // In a main header this field is read as the envelope position, which is why the expectations
    // below repeat its value.
    h.original_crc = 0x00012345;
    load(header_of(h));
    ASSERT_EQ(read_header(kEntryHeader), 1);  // read as an entry header
    EXPECT_FALSE(reader.secured);
    EXPECT_TRUE(reader.entry.garbled);
    // Rewinds to the same bytes, so that the kind of header asked for is the only thing that
    // changes between the two reads.
    file_seek(reader.file, 0, kFromStart);
    ASSERT_EQ(read_header(kMainHeader), 1);
    EXPECT_TRUE(reader.secured);
    EXPECT_EQ(reader.envelope_position, 0x00012345u);
    // A later entry with the bit neither clears nor moves it.
    h.original_crc = 7;
    // The reader is not reset by this load; secured and the position 0x12345 must survive it
    // although the new header holds 7.
    load(header_of(h));
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_TRUE(reader.secured);
    EXPECT_EQ(reader.envelope_position, 0x00012345u);
}

TEST_F(ReadHeader, ExtendedHeadersAreSkippedUncheckedAndTheEndHeaderChangesNothing) {
    HeaderFields h = entry("DOCS\\A.TXT", "note");
    h.compressed_size = 3;
    // The first extended header contains the header mark and a zero size, the very bytes that
    // could pass for another header if the reader searched for a mark instead of stepping over
    // each extended header by its length.
    h.extended = {Bytes{kHeaderMarkLow, kHeaderMarkHigh, 0, 0}, Bytes(300, 0xEE), Bytes{1}};
    Bytes file = header_of(h);
    // Taken before the data is appended, so it is the offset of 'x', where the file must stand
    // once the header has been read.
    const long data_at = (long)file.size();
    file.insert(file.end(), {'x', 'y', 'z'});
    zof::append_end_header(file);
    load(file);
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_EQ(file_tell(reader.file), data_at);
    EXPECT_EQ(std::string(reader.entry.file_name), "DOCS\\A.TXT");

    skip_entry_data();
    EntryHeader before;
    // A byte copy, so that memcmp can compare padding and the base_name pointer too; an assignment
    // need not copy padding.
    memcpy(&before, &reader.entry, sizeof before);
    EXPECT_EQ(read_header(kEntryHeader), 0);
    EXPECT_EQ(memcmp(&before, &reader.entry, sizeof before), 0);
    EXPECT_EQ(base_name(), "A.TXT");
}

// The project's extension: a reader that passes over extended headers sees
// the same entry with it as without it, and one that is not accepted leaves
// the entry as if it were absent.
TEST_F(ReadHeader, MetadataExtensionIsTakenOnlyWhenWholeAndChangesNothingElse) {
    zof::EntryMetadata m;
    m.mode = 0750;
    // Comes to -630720000, so the sign has to survive the trip through the stored bytes.
    m.seconds = -86400LL * 365 * 20;  // 1950
    m.nanoseconds = 123456789;
    const Bytes good = zof::metadata_extension(m);
    // Patches single bytes by offset in a copy of the valid extension. The CRC is made later, when
    // the header is written, so such a case is refused for its content and not for a bad CRC.
    auto with = [&](std::initializer_list<std::pair<int, uint8_t>> changes) {
        Bytes b = good;
        for (auto [at, value] : changes) b[at] = value;
        return b;
    };
    Bytes longer = good;  // fields appended behind the known ones
    longer.insert(longer.end(), {1, 2, 3, 4});
    // 0750 is 0x01E8, stored low byte first; a high byte of 0x0F makes it 0x0FE8, which is 07750.
    Bytes setuid = with({{kMetaOffMode + 1, 0x0F}});  // 07750: only 0750 is kept
    zof::EntryMetadata link = m;
    link.symlink = true;
    // Refused cases leave out mode and symlink, which are then zero and not compared. The
    // nanoseconds case turns 0x075BCD15 into 0x3C5BCD15, or 1012649237, just above the 999999999
    // that a second allows.
    struct Case {
        const char* what;
        std::vector<Bytes> extended;
        uint32_t crc_xor;
        bool taken;
        uint16_t mode;
        bool symlink;
    } cases[] = {
        {"valid", {good}, 0, true, 0750, false},
        {"link", {zof::metadata_extension(link)}, 0, true, 0750, true},
        {"fields appended", {longer}, 0, true, 0750, false},
        {"bits above 0777", {setuid}, 0, true, 0750, false},
        {"behind a foreign one", {Bytes(300, 0xEE), good}, 0, true, 0750, false},
        {"bad CRC", {good}, 1, false},
        {"short", {Bytes(good.begin(), good.end() - 1)}, 0, false},
        {"unknown version", {with({{3, 2}})}, 0, false},
        {"other kind", {with({{2, 'S'}})}, 0, false},
        {"other tag", {with({{0, 'v'}})}, 0, false},
        {"nanoseconds out of range", {with({{kMetaOffNanoseconds + 3, 0x3C}})},
         0, false},
        {"larger than the reader holds", {[&] { Bytes b = good; b.resize(kExtMaxData + 1); return b; }()}, 0,
         false},
    };
    HeaderFields plain = entry("DOCS\\A.TXT", "note");
    plain.compressed_size = 3;
    plain.modified_time = 0x12345678;
    plain.file_attributes = kAttrReadOnly;
    load(header_of(plain));
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EntryHeader without;
    memcpy(&without, &reader.entry, sizeof without);
    // Only the bytes in front of has_metadata must be equal, so this depends on the order of the
    // fields: one that the extension fills has to be declared at or after has_metadata.
    const size_t compared = offsetof(EntryHeader, has_metadata);
    for (const Case& c : cases) {
        HeaderFields h = plain;
        h.extended = c.extended;
        h.extended_crc_xor = c.crc_xor;
        Bytes file = header_of(h);
        const long data_at = (long)file.size();
        file.insert(file.end(), {'x', 'y', 'z'});
        load(file);
        ASSERT_EQ(read_header(kEntryHeader), 1) << c.what;
        // Taken or refused, the extension must be consumed completely, or the next read would
        // start inside it.
        EXPECT_EQ(file_tell(reader.file), data_at) << c.what;
        EXPECT_EQ(memcmp(&without, &reader.entry, compared), 0) << c.what;
        EXPECT_EQ(reader.entry.has_metadata, c.taken) << c.what;
        if (!c.taken) {
            EXPECT_FALSE(reader.entry.symlink) << c.what;
            continue;
        }
        EXPECT_EQ(reader.entry.mode, c.mode) << c.what;
        EXPECT_EQ(reader.entry.symlink, c.symlink) << c.what;
        EXPECT_EQ(reader.entry.mtime_seconds, m.seconds) << c.what;
        EXPECT_EQ(reader.entry.mtime_nanoseconds, m.nanoseconds) << c.what;
    }

    // The first accepted one counts, a rejected one before it does not; the
    // next header without one clears it; after the main header it is not taken.
    zof::EntryMetadata other = m;
    other.mode = 0600;
    HeaderFields h = plain;
    // Version 9 is refused, then 0750 and 0600 are both valid; the expected 0750 shows that the
    // later one does not overwrite the first.
    h.extended = {with({{3, 9}}), good, zof::metadata_extension(other)};
    Bytes file = header_of(h);
    file.insert(file.end(), {'x', 'y', 'z'});
    zof::append_header(file, plain);
    file.insert(file.end(), {'x', 'y', 'z'});
    HeaderFields main = zof::make_main_header("A.ZOF");
    main.extended = {good};
    zof::append_header(file, main);
    load(file);
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_TRUE(reader.entry.has_metadata);
    EXPECT_EQ(reader.entry.mode, 0750);
    // Steps over the three data bytes by compressed_size, which puts the file on the next header.
    skip_entry_data();
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_FALSE(reader.entry.has_metadata);
    skip_entry_data();
    ASSERT_EQ(read_header(kMainHeader), 1);
    EXPECT_FALSE(reader.entry.has_metadata);
}

// A size with its top bit set is a forward distance: the skip can never send
// the pass back to a header it has read already.
// The whole-file check behind the main header: where the covered bytes
// begin, and which of its extensions count. One that fails its own CRC
// counts as damaged; one too short or of another version is passed over;
// the first that counts is kept; an entry header never carries one.
TEST_F(ReadHeader, WholeFileCheckIsTakenWithItsPlaceAndADamagedOneCounts) {
    // The length needs 33 bits on purpose: cut to 32 it would read as 0x23456789 and the
    // comparison below would fail.
    const Bytes check = zof::check_extension(0x123456789ull, 0xCAFEF00Du);
    Bytes short_check(check.begin(), check.end() - 1), v2 = check, other = zof::check_extension(5, 6);
    v2[kExtOffVersion] = 2;
    const struct {
        const char* what;
        std::vector<Bytes> extended;
        uint32_t crc_xor;
        bool present, damaged;
    } cases[] = {
        {"whole", {check}, 0, true, false},
        {"behind another and the setup program", {Bytes{1, 2, 3}, zof::setup_extension({"A", {}, false}), check}, 0,
         true, false},
        {"its CRC damaged", {check}, 0x10, true, true},
        {"too short, another version", {short_check, v2}, 0, false, false},
        {"the first counts", {check, other}, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Closes the file before the record that holds it is reset. Without a fresh reader, a
        // check kept from the case before could pass for this one's.
        TearDown();
        reset_reader();
        HeaderFields h = zof::make_main_header("A.ZOF");
        h.extended = c.extended;
        h.extended_crc_xor = c.crc_xor;
        Bytes file = header_of(h);
        zof::append_end_header(file);
        load(file);
        ASSERT_EQ(read_header(kMainHeader), 1);
        EXPECT_EQ(reader.check.present, c.present);
        EXPECT_EQ(reader.check.damaged, c.damaged);
        // A damaged check counts as present, but its length and CRC say nothing, so they are
        // compared only for a whole one.
        if (!c.present || c.damaged) continue;
        EXPECT_EQ(reader.check.length, 0x123456789ull);
        EXPECT_EQ(reader.check.crc, 0xCAFEF00Du);
        // The covered bytes begin behind the check's CRC field.
        size_t at = std::search(file.begin(), file.end(), check.begin(), check.end()) - file.begin();
        EXPECT_EQ(reader.check.from, (int64_t)(at + check.size() + kExtendedCrcSize));
    }
    // Again a fresh reader, since the last case left a check present and the entry header must be
    // shown not to add one.
    TearDown();
    reset_reader();
    HeaderFields e = entry("A.TXT");
    e.extended = {check};
    load(header_of(e));
    ASSERT_EQ(read_header(kEntryHeader), 1);
    EXPECT_FALSE(reader.check.present);
}

TEST_F(ReadHeader, SkipEntryDataNeverMovesBackwards) {
    // The contents do not matter, as only the position is checked; most of the targets lie far
    // past these 100 bytes, which a seek permits.
    load(Bytes(100, 0));
    for (uint32_t size : {0u, 1u, 50u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        file_seek(reader.file, 40, kFromStart);
        // The field is signed, so 0xFFFFFFF0 is stored as -16. Added as it stands it would lead
        // back to 24; taken as unsigned it leads forward to 40 + 4294967280.
        reader.entry.compressed_size = (int32_t)size;
        skip_entry_data();
        EXPECT_EQ(file_tell(reader.file), (int64_t)40 + (int64_t)size) << std::hex << size;
    }
}

}  // namespace
