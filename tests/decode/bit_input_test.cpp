// The bit reader on its own: bit order, zero bits past the data, 0xFF for
// bytes the file does not have, and where the archive stands afterwards.
#include "decode/bit_input.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "feed.h"
#include "support/bit_writer.h"

namespace {

using decode_test::Feed;

TEST(BitInput, BitsComeMostSignificantFirstInFileOrder) {
    vtest::BitWriter w;
    w.put(1, 1).put(5, 3).put(0x2B, 6).put(0xBEEF, 16).put(0x1234, 13).put(0, 9).put(0x7F, 7);
    Feed feed(w.bytes(), (uint32_t)w.bytes().size());
    struct Step {
        int bits;
        uint32_t value;
    };
    for (Step s : {Step{1, 1}, {3, 5}, {0, 0}, {6, 0x2B}, {16, 0xBEEF}, {13, 0x1234}, {9, 0}, {7, 0x7F}})
        EXPECT_EQ(get_bits(s.bits), s.value) << s.bits;
    EXPECT_EQ(get_bits(16), 0u);  // past the data
}

TEST(BitInput, PastTheCompressedSizeBitsAreZeroAndTheFileIsNotRead) {
    Feed feed({0xAB, 0xCD, 0xEF, 0x12}, 2);
    EXPECT_EQ(get_bits(16), 0xABCDu);
    EXPECT_EQ(get_bits(16), 0u);
    EXPECT_EQ(feed.end_position(), 2);
}

TEST(BitInput, BytesTheFileLacksReadAsFF) {
    Feed feed({0x12, 0x34}, 5);
    EXPECT_EQ(get_bits(16), 0x1234u);
    EXPECT_EQ(get_bits(16), 0xFFFFu);
    EXPECT_EQ(get_bits(16), 0xFF00u);  // the fifth byte, then past the size
}

// The reader keeps 16 bits ahead: the archive stands behind the byte that
// holds the last consumed bit plus two more, or at the end of the data.
TEST(BitInput, ArchiveStandsTwoBytesBehindTheLastConsumedBit) {
    struct Case {
        uint32_t compressed_size;
        uint32_t consumed_bits;
        long position;
    };
    const Case cases[] = {
        {100, 0, 2},          {100, 1, 3},     {100, 8, 3},     {100, 9, 4},
        {100, 16, 4},         {3, 16, 3},      {0, 30, 0},      {1, 0, 1},
        {60000, 40001, 5003}, {60000, 8 * 4094, 4096}, {60000, 8 * 4095 + 3, 4098},
    };
    std::vector<uint8_t> bytes(60000, 0x5A);
    for (const Case& c : cases) {
        Feed feed(bytes, c.compressed_size);
        for (uint32_t left = c.consumed_bits; left > 0;) {
            int n = left < 16 ? (int)left : 16;
            fill_bits(n);
            left -= n;
        }
        EXPECT_EQ(feed.end_position(), c.position) << c.compressed_size << " " << c.consumed_bits;
    }
}

TEST(BitInput, GarbledBytesAreUnscrambledZeroBytesPastTheEndIncluded) {
    run_options_to_set().password = "ab";
    std::vector<uint8_t> plain = {0x00, 0xFF, 0x81};
    std::vector<uint8_t> garbled = plain;
    uint8_t modifier = 0x10;
    for (size_t i = 0; i < garbled.size(); i++) garbled[i] ^= (uint8_t)(modifier + "ab"[i % 2]);
    Feed feed(garbled, 3, modifier);
    EXPECT_EQ(get_bits(16), 0x00FFu);
    EXPECT_EQ(get_bits(8), 0x81u);
    // The fourth byte is a zero byte, unscrambled with 'b'.
    EXPECT_EQ(get_bits(8), (uint32_t)(uint8_t)(modifier + 'b'));
    run_options_to_set().password = nullptr;
}

}  // namespace
