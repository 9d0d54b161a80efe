// The time stamp, attribute and comment formatters of the listing and the
// archive report.
#include <gtest/gtest.h>

#include <string>

#include "listing/listing.h"
#include "listing/text_format.h"
#include "pack/archive_writer.h"
#include "platform/text_output.h"

namespace {

// The stamp packs seven bits of year from 1980, four of month, five of day, five of hour, six of
// minute and five of seconds halved. All bits set therefore gives 1980 + 127 = 2107, month 15 and
// second 31 * 2 = 62, shown unclamped.
TEST(FormatTimestamp, FieldsWithoutRangeChecks) {
    struct Case {
        uint32_t dos_time;
        const char* expected;
    } cases[] = {
        {0, "1980-00-00 00:00:00"},
        {zof::dos_time(2001, 2, 3, 4, 5, 6), "2001-02-03 04:05:06"},
        {zof::dos_time(1999, 12, 31, 23, 59, 58), "1999-12-31 23:59:58"},
        {0x1F, "1980-00-00 00:00:62"},         // two-second steps: 31 is 62
        {0xFFFFFFFFu, "2107-15-31 31:63:62"},  // every field at its largest
    };
    // Nineteen characters and the terminator fill this exactly, even with every field at its
    // largest.
    char buffer[20];
    for (const Case& c : cases) {
        format_timestamp(buffer, c.dos_time);
        EXPECT_STREQ(buffer, c.expected) << std::hex << c.dos_time;
    }
}

// Bit 0x01 picks R over W in the last place; 0x27 is 0x20 + 0x04 + 0x02 + 0x01, hence ASHR.
TEST(FormatAttributes, FourPlacesFromTheDosBits) {
    struct Case {
        uint16_t attributes;
        const char* expected;
    } cases[] = {
        {0x00, "---W"}, {0x01, "---R"}, {0x02, "--HW"}, {0x04, "-S-W"},
        {0x20, "A--W"}, {0x21, "A--R"}, {0x27, "ASHR"},
        {0xFFD8, "---W"},  // volume label, directory and the high bits are not shown
    };
    for (const Case& c : cases) {
        // Refilled for each case, so a place left unwritten shows as a dot and fails the
        // comparison.
        char buffer[5] = "....";
        format_attributes(buffer, c.attributes);
        EXPECT_STREQ(buffer, c.expected) << std::hex << c.attributes;
    }
}

TEST(PrintComment, ControlBytesOtherThanTabAndLineEndsShowAsQuestionMarks) {
    struct Case {
        std::string comment;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"plain text\n", "plain text\n"},
        {"\x1b[31mred\x1b[0m", "?[31mred?[0m"},
        {"bell\x07 feed\x0c\x01\x1f", "bell? feed???"},
        {"tab\there\r\nnext", "tab\there\r\nnext"},
        {"\x7f\x80\xff high", "\x7f\x80\xff high"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        print_comment(c.comment.c_str());
        // Flush before the capture is read, or text still buffered would be missing from this
        // case.
        out_flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown) << c.comment;
    }
}

}  // namespace
