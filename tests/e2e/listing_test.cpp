// The brief and verbose listings, line for line: columns, ratios, attributes,
// long names, foreign hosts, entry types and the path and garble marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;

// The data is `stored` filler bytes, and the header fields are then overwritten, so sizes, CRC and
// method need not agree with it. That is enough for a listing, which shows the header values: 50
// bytes with an original size of 200 give the ratio 0.250.
zof::Entry entry(const std::string& name, uint8_t host, uint8_t type, uint16_t attributes,
                 size_t stored, uint32_t original, uint32_t crc, uint8_t method, uint32_t time) {
    zof::Entry e = zof::make_stored_entry(name, Bytes(stored, 'x'), time);
    e.header.host_os = host;
    e.header.entry_type = type;
    e.header.file_attributes = attributes;
    e.header.original_size = original;
    e.header.original_crc = crc;
    e.header.method = method;
    return e;
}

// The edits after the list pick entries by index, and both line-for-line tests expect this order.
// A new entry is best added at the end, with the file count and the totals in those tests raised
// to match.
std::vector<zof::Entry> listed_entries() {
    const uint32_t y2k = zof::dos_time(2000, 1, 1, 0, 0, 0);
    std::vector<zof::Entry> e = {
        entry("README.TXT", 0, kTypeText, 0x21, 100, 100, 0x1234ABCD, 0, zof::dos_time(2001, 2, 3, 4, 5, 6)),
        entry("DOCS\\ABCDEFGH.TXT", 0, kTypeBinary, 0x27, 50, 200, 0x00C0FFEE, 3,
              zof::dos_time(1999, 12, 31, 23, 59, 58)),
        entry("DOCS\\ABCDEFGHI.TXT", 0, kTypeBinary, 0, 0, 0, 0, 0, 0),
        entry("unix/file.c", 2, kTypeBinary, 0x21, 150, 100, 0xDEADBEEF, 1,
              zof::dos_time(2020, 6, 15, 12, 30, 0)),
        zof::make_directory_entry("DOCS", y2k),
        entry("SECRET.DAT", 3, kTypeBinary, 0x20, 10, 10, 0xCAFEF00D, 2, y2k),
        entry("TWO", 9, kTypeMainHeader, 0, 1, 1, 1, 0, y2k),
        entry("SEVEN", 4, 7, 0x01, 4, 4, 7, 0, y2k),
    };
    // Shown in the Rev column as 11, where the untouched entries show 6.
    e[1].header.maker_version = 11;
    // The escape byte tests the masking, and the line end puts the row that follows on a line of
    // its own.
    e[2].header.comment = "note\x1b!\n";
    e[3].header.entry_flags |= kFlagSlashPaths;
    e[4].header.host_os = 1;
    // Puts the G in the last column. Rows without it end in a space there, so the trailing blanks
    // in the expected lines matter.
    e[5].header.entry_flags |= kFlagGarbled;
    e[5].header.comment = "secret";  // no line end of its own
    return e;
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        sfx_ = vtest::write_sfx(dir_ / "list.exe",
                                zof::build_archive(zof::make_main_header("LIST.ZOF", "", 0), listed_entries()));
    }
    // The lines after the archive date.
    std::vector<std::string> listing(const std::vector<std::string>& args) {
        vtest::Result r = vtest::run_sfx(sfx_, args, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> ls = vtest::lines(r.out);
        // The lines up to the date include the path of the archive, which changes with the
        // temporary directory, so they are cut off before the comparison.
        size_t date = 0;
        while (date < ls.size() && ls[date].rfind("Archive date", 0) != 0) date++;
        EXPECT_LT(date, ls.size()) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
        // The check on `date` does not stop the function. Without a date line `date` equals
        // ls.size(), and the min keeps the start from passing the end.
        return std::vector<std::string>(ls.begin() + std::min(date + 1, ls.size()), ls.end());
    }

    vtest::TempDir dir_;
    std::string sfx_;
};

// Both listings put a heading of thirteen characters before these columns, so one string and one
// line of dashes serve the two.
const char kColumns[] = "  Original Compressed Ratio DateTime modified CRC-32   Attr TPMG";
const char kDashes[] = "------------ ---------- ---------- ----- ----------------- -------- ---- ----";
const char kTotalDashes[] = "------------ ---------- ---------- -----";

TEST_F(Listing, BriefLineForLine) {
    // A name of twelve characters, such as ABCDEFGH.TXT, still fits beside its row; with thirteen
    // it gets a line of its own and the row starts with blanks. The read-only bit turns W into R,
    // so 0x21 gives A--R and 0 gives ---W, but the entry from host 2 shows no attributes. An
    // original size of 0 gives the ratio 0.000 instead of a division by zero.
    std::vector<std::string> want = {
        std::string("Filename     ") + kColumns,
        kDashes,
        "README.TXT          100        100 1.000 01-02-03 04:05:06 1234ABCD A--R T 0 ",
        "ABCDEFGH.TXT        200         50 0.250 99-12-31 23:59:58 00C0FFEE ASHR B+3 ",
        "ABCDEFGHI.TXT",
        "                      0          0 0.000 80-00-00 00:00:00 00000000 ---W B+0 ",
        "file.c              100        150 1.500 20-06-15 12:30:00 DEADBEEF      B+1 ",
        "DOCS                  0          0 0.000 00-01-01 00:00:00 00000000      D 0 ",
        "SECRET.DAT           10         10 1.000 00-01-01 00:00:00 CAFEF00D      B 2G",
        "TWO                   1          1 1.000 00-01-01 00:00:00 00000001      D 0 ",
        "SEVEN                 4          4 1.000 00-01-01 00:00:00 00000007      D 0 ",
        kTotalDashes,
        "     8 files        415        315 0.759",
    };
    // The totals add up all eight entries, the directory included: 315 stored bytes over 415
    // original bytes give 0.759.
    EXPECT_EQ(listing({"-l"}), want);
}

TEST_F(Listing, VerboseLineForLine) {
    // Each entry has its path, padded to twelve characters, then its comment if there is one, then
    // the row. The comment "secret" has no line end, so its row runs on in the same line. Host 9
    // has no name and shows as UNKNOWN.
    std::vector<std::string> want = {
        "Pathname/Comment",
        std::string("Rev Host OS  ") + kColumns,
        kDashes,
        "README.TXT  ",
        " 6  MS-DOS          100        100 1.000 01-02-03 04:05:06 1234ABCD A--R T 0 ",
        "DOCS\\ABCDEFGH.TXT",
        "11  MS-DOS          200         50 0.250 99-12-31 23:59:58 00C0FFEE ASHR B+3 ",
        "DOCS\\ABCDEFGHI.TXT",
        "note?!",
        " 6  MS-DOS            0          0 0.000 80-00-00 00:00:00 00000000 ---W B+0 ",
        "unix\\file.c ",
        " 6  UNIX            100        150 1.500 20-06-15 12:30:00 DEADBEEF      B+1 ",
        "DOCS        ",
        " 6  PRIMOS            0          0 0.000 00-01-01 00:00:00 00000000      D 0 ",
        "SECRET.DAT  ",
        "secret 6  AMIGA            10         10 1.000 00-01-01 00:00:00 CAFEF00D      B 2G",
        "TWO         ",
        " 6  UNKNOWN           1          1 1.000 00-01-01 00:00:00 00000001      D 0 ",
        "SEVEN       ",
        " 6  MAC-OS            4          4 1.000 00-01-01 00:00:00 00000007      D 0 ",
        kTotalDashes,
        "     8 files        415        315 0.759",
    };
    EXPECT_EQ(listing({"-v"}), want);
    // Switch a shows entry comments as stored.
    want[8] = "note\x1b!";
    // Index 8 is the comment of the third entry, after three heading lines, two entries of two
    // lines each and the path line. The other comment has no control bytes, so nothing else
    // changes.
    EXPECT_EQ(listing({"-va"}), want);
}

// The header comes with the first listed entry, the totals cover the
// selected entries only, and nothing selected prints the plain count.
TEST_F(Listing, HeaderAndTotalsFollowTheSelection) {
    // The lower-case spec matches the upper-case names, and the entry for the directory DOCS
    // itself is not selected.
    EXPECT_EQ(listing({"-l", "docs\\*.*"}),
              (std::vector<std::string>{
                  std::string("Filename     ") + kColumns, kDashes,
                  "ABCDEFGH.TXT        200         50 0.250 99-12-31 23:59:58 00C0FFEE ASHR B+3 ",
                  "ABCDEFGHI.TXT",
                  "                      0          0 0.000 80-00-00 00:00:00 00000000 ---W B+0 ",
                  kTotalDashes, "     2 files        200         50 0.250"}));
    EXPECT_EQ(listing({"-v", "nothing.*"}), (std::vector<std::string>{"     0 file(s)"}));
}

// Sums past 2^32 neither wrap nor squeeze: three entries of 1,992,294,400
// bytes total 5976883200, six give a total one column wider.
TEST(ListingTotals, SumAndRatioInSixtyFourBits) {
    vtest::TempDir dir;
    // Three entries would wrap to 1681915904 in 32 bits. Six give a sum of eleven digits, one more
    // than the column holds.
    for (int count : {3, 6}) {
        std::vector<zof::Entry> big;
        for (int i = 0; i < count; i++)
            big.push_back(entry("BIG" + std::to_string(i) + ".BIN", 0, kTypeBinary, 0x20, 10,
                                1992294400u, 0, 1, 0));
        std::string sfx = vtest::write_sfx(dir / "big.exe",
                                           zof::build_archive(zof::make_main_header("BIG.ZOF", "", 0), big));
        vtest::Result r = vtest::run_sfx(sfx, {"-l"}, "");
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> ls = vtest::lines(r.out);
        // The checks below index back from the end, so fewer than three lines must stop the test
        // here.
        ASSERT_GE(ls.size(), 3u);
        EXPECT_EQ(ls[ls.size() - 2], kTotalDashes);
        EXPECT_EQ(ls[ls.size() - 3], "BIG" + std::to_string(count - 1) +
                                         ".BIN     1992294400         10 0.000 80-00-00 00:00:00 00000000 A--W B 1 ");
        // The stored sizes stay at 10 bytes each, so the ratio rounds to 0.000 in both runs.
        EXPECT_EQ(ls.back(), count == 3 ? "     3 files 5976883200         30 0.000"
                                        : "     6 files 11953766400         60 0.000");
    }
}

}  // namespace
