// The writer's form of the project's extension: the layout that docs/format.md
// gives, byte for byte, and its CRC behind it.
#include <gtest/gtest.h>

#include "pack/archive_writer.h"

namespace {

using zof::Bytes;

TEST(MetadataExtension, FieldsAtTheirOffsetsLittleEndianWithTheCrcOfTheData) {
    zof::EntryMetadata m;
    m.mode = 04755;  // setuid is never stored
    m.symlink = true;
    m.seconds = -2;  // before 1970: two's complement
    m.nanoseconds = 999999999;
    const Bytes ext = zof::metadata_extension(m);
    const Bytes want = {'V', 'D', 'M', 1,                          // tag, kind, version
                        0xED, 0x01,                                // mode 0755
                        0x01, 0x00,                                // flags: symlink
                        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // seconds
                        0xFF, 0xC9, 0x9A, 0x3B};                   // nanoseconds
    EXPECT_EQ(ext, want);
    ASSERT_EQ(ext.size(), static_cast<size_t>(kMetaSize));

    zof::HeaderFields h = zof::make_main_header("x");
    h.extended.push_back(ext);
    Bytes out;
    zof::append_header(out, h);
    const size_t at = 4 + zof::basic_header(h).size() + 4;  // mark, size, basic header, its CRC
    ASSERT_EQ(out.size(), at + 2 + ext.size() + 4 + 2);
    EXPECT_EQ(out[at] | out[at + 1] << 8, static_cast<int>(ext.size()));
    const uint32_t crc = out[at + 22] | out[at + 23] << 8 | out[at + 24] << 16 |
                         static_cast<uint32_t>(out[at + 25]) << 24;
    EXPECT_EQ(crc, zof::crc32_of(ext));
}

}  // namespace
