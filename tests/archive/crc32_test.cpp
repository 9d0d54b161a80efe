// The CRC-32 table, the shared accumulator and the eight-bytes-a-pass loop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/crc32.h"

namespace {

class Crc32 : public ::testing::Test {
protected:
    void SetUp() override { crc32_make_table(); }

    // Start value, every byte through the one-lookup reference, final complement.
    static uint32_t reference(const uint8_t* data, size_t size) {
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; i++) reg = crc32_step(reg, data[i]);
        return reg ^ 0xFFFFFFFFu;
    }

    // Through crc32_block in pieces, as the data path folds its blocks.
    static uint32_t in_pieces(const uint8_t* data, size_t size, size_t piece) {
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t at = 0; at < size; at += piece)
            reg = crc32_block(reg, data + at, size - at < piece ? size - at : piece);
        return reg ^ 0xFFFFFFFFu;
    }
};

TEST_F(Crc32, KnownValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        size_t n = strlen(c.text);
        EXPECT_EQ(crc32_of_block(c.text, n), c.crc) << '"' << c.text << '"';
        EXPECT_EQ(reference(reinterpret_cast<const uint8_t*>(c.text), n), c.crc) << c.text;
    }
    // Table entries fixed by the polynomial.
    EXPECT_EQ(crc32_table[0][0], 0u);
    EXPECT_EQ(crc32_table[0][1], 0x77073096u);
    EXPECT_EQ(crc32_table[0][128], 0xEDB88320u);
    EXPECT_EQ(crc32_table[0][255], 0x2D02EF8Du);
}

TEST_F(Crc32, ZeroCountLeavesTheRegisterAlone) {
    EXPECT_EQ(crc32_block(0x12345678u, "xyz", 0), 0x12345678u);
    // A check over no bytes: 0xFFFFFFFF, so only a stored CRC of 0 passes.
    EXPECT_EQ(crc32_of_block("", 0), 0u);
}

// Every length up to a few passes of the fast loop, at every alignment, must
// give the register the byte-at-a-time reference gives.
TEST_F(Crc32, FastLoopMatchesReferenceAtEveryLengthAndAlignment) {
    std::vector<uint8_t> data(300);
    uint32_t seed = 1;
    for (uint8_t& b : data) b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
    for (size_t start = 0; start < 8; start++) {
        for (size_t n = 0; start + n <= data.size(); n++) {
            uint32_t reg = 0xA5A5A5A5u;  // any register, not only the start value
            for (size_t i = 0; i < n; i++) reg = crc32_step(reg, data[start + i]);
            ASSERT_EQ(crc32_block(0xA5A5A5A5u, data.data() + start, n), reg)
                << "start " << start << " length " << n;
        }
    }
}

TEST_F(Crc32, SplitBuffersGiveTheWholeBuffersValue) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + (i >> 8));
    const uint32_t whole = reference(data.data(), 65535);
    EXPECT_EQ(crc32_of_block(data.data(), 65535), whole);  // the largest block the data path writes
    for (size_t split : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 4096u, 65534u}) {
        uint32_t reg = crc32_block(0xFFFFFFFFu, data.data(), split);
        reg = crc32_block(reg, data.data() + split, 65535 - split);
        EXPECT_EQ(reg ^ 0xFFFFFFFFu, whole) << "split at " << split;
    }
    // One call per byte, and the window's pieces.
    EXPECT_EQ(in_pieces(data.data(), 5, 1), reference(data.data(), 5));
    EXPECT_EQ(in_pieces(data.data(), 65535, 26624), whole);
}

}  // namespace
