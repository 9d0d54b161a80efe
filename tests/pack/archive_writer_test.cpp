// The writer's form of the project's extension: the layout that docs/format.md
// gives, byte for byte, and its CRC behind it.
#include <gtest/gtest.h>

#include <random>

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

// The CRC of two pieces from the CRC of each: what the pieces of a large
// file, checked on their own threads, give for the whole file.
TEST(CrcCombine, GivesTheCrcOfThePiecesOneAfterTheOther) {
    std::mt19937 rng(1);
    Bytes data(70000);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{64}, size_t{4096}, size_t{69999}, data.size()}) {
        uint32_t a = zof::crc32_of(data.data(), cut);
        uint32_t b = zof::crc32_of(data.data() + cut, data.size() - cut);
        EXPECT_EQ(zof::crc32_combine(a, b, data.size() - cut), zof::crc32_of(data)) << cut;
    }
    // Many pieces folded in turn, as the packer folds them.
    uint32_t crc = zof::crc32_of(data.data(), 1000);
    for (size_t at = 1000; at < data.size(); at += 1000)
        crc = zof::crc32_combine(crc, zof::crc32_of(data.data() + at, 1000), 1000);
    EXPECT_EQ(crc, zof::crc32_of(data));
}

}  // namespace
