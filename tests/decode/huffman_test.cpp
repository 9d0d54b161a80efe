// Code tables and length readers on their own: canonical codes through the
// table and the tree, the constant forms, the zero runs.
#include "decode/huffman.h"

#include <gtest/gtest.h>

#include "feed.h"
#include "stream_builder.h"

namespace {

using decode_test::Feed;
using streams::BitWriter;
using streams::Code;
using streams::Lengths;

constexpr uint32_t kMarker = 5;  // 3 bits behind every code: it must stay in place
constexpr int kMarkerBits = 3;

struct TableCase {
    const char* name;
    Lengths lengths;
};

Lengths spread(size_t count, const std::vector<std::pair<int, int>>& pairs) {
    return streams::lengths_of(count, pairs);
}

TEST(Huffman, EveryCodeDecodesToItsSymbolAndTakesItsLength) {
    std::vector<std::pair<int, int>> deep_main, deep_positions;
    int main_symbols[] = {0, 1, 97, 98, 99, 100, 101, 102, 103, 200, 255, 256, 300, 400, 508, 509, 257};
    for (int i = 0; i < 17; i++) {
        int len = i < 2 ? 16 : 17 - i;  // 16, 16, 15, ..., 1
        deep_main.push_back({main_symbols[i], len});
        deep_positions.push_back({i, len});
    }
    Lengths flat(kMainSymbols, 9);
    flat[256] = flat[257] = 8;
    const TableCase cases[] = {
        {"two of length 1", spread(kLengthCodeSymbols, {{4, 1}, {11, 1}})},
        {"1, 2, 3, 3", spread(kPositionSymbols, {{0, 1}, {1, 2}, {2, 3}, {3, 3}})},
        {"small alphabet to 16 bits", spread(kPositionSymbols, deep_positions)},
        {"length code with 19 symbols to 16 bits",
         {14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 15, 16}},
        {"main alphabet to 16 bits", spread(kMainSymbols, deep_main)},
        {"every main symbol", flat},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool main = c.lengths.size() == (size_t)kMainSymbols;
        uint16_t* table = main ? decoder.main_table : decoder.aux_table;
        int bits = main ? kMainTableBits : kAuxTableBits;
        uint8_t* lengths = main ? decoder.main_lengths : decoder.aux_lengths;
        Code code(c.lengths);
        BitWriter w;
        std::vector<int> order;
        for (int s = (int)c.lengths.size() - 1; s >= 0; s--)
            if (c.lengths[s]) order.push_back(s);
        for (int s : order) code.put(w, s), w.put(kMarker, kMarkerBits);
        Feed feed(w.bytes());  // a fresh decoder record: the table is built into it
        std::copy(c.lengths.begin(), c.lengths.end(), lengths);
        build_table((uint32_t)c.lengths.size(), lengths, bits, table);
        for (int s : order) {
            refill_bits();
            ASSERT_EQ(lookup_symbol(table, bits, lengths, (uint32_t)c.lengths.size()), (uint32_t)s);
            ASSERT_EQ(get_bits(kMarkerBits), kMarker) << "symbol " << s;
        }
    }
}

TEST(Huffman, TwoCodesOfLengthOneFillHalfTheTableEach) {
    Lengths l = spread(kLengthCodeSymbols, {{2, 1}, {9, 1}});
    std::copy(l.begin(), l.end(), decoder.aux_lengths);
    build_table(kLengthCodeSymbols, decoder.aux_lengths, kAuxTableBits, decoder.aux_table);
    for (int slot = 0; slot < 256; slot++)
        ASSERT_EQ(decoder.aux_table[slot], (slot < 128 ? 2 : 9) << kEntryShift | 1) << slot;
}

// n = 0: the symbol that follows comes back from every lookup, and no bit
// is taken for it.
TEST(Huffman, ConstantFormsGiveTheirSymbolWithoutTakingBits) {
    BitWriter w;
    streams::put_aux_constant(w, 7);
    streams::put_main_constant(w, 300);
    w.put(0xA5, 8);
    Feed feed(w.bytes());
    read_aux_lengths(kLengthCodeSymbols, kLengthCodeSkipAfter);
    read_main_lengths();
    for (int i = 0; i < 3; i++) {
        refill_bits();
        EXPECT_EQ(lookup_symbol(decoder.aux_table, kAuxTableBits, decoder.aux_lengths, kLengthCodeSymbols), 7u);
        EXPECT_EQ(lookup_symbol(decoder.main_table, kMainTableBits, decoder.main_lengths, kMainSymbols), 300u);
    }
    EXPECT_EQ(get_bits(8), 0xA5u);
}

// Lengths sent but all 0 give no code: the table keeps the symbols of the
// code before it, and every lookup takes no bits, as the lengths now say.
TEST(Huffman, AllZeroLengthsKeepTheTableSymbolsAndTakeNoBits) {
    BitWriter w;
    streams::put_aux_lengths(w, spread(kPositionSymbols, {{2, 1}, {9, 1}}), false);
    w.put(3, kAuxCountBits);
    for (int i = 0; i < 3; i++) streams::put_aux_length(w, 0);
    w.put(0xA5, 8);
    Feed feed(w.bytes());
    read_aux_lengths(kPositionSymbols, 0);
    read_aux_lengths(kPositionSymbols, 0);
    for (int i = 0; i < 2; i++) {
        refill_bits();
        EXPECT_EQ(lookup_symbol(decoder.aux_table, kAuxTableBits, decoder.aux_lengths, kPositionSymbols), 9u);
    }
    EXPECT_EQ(get_bits(8), 0xA5u);
}

// The length-code alphabet has a 2-bit zero run behind its third length,
// also when it sends only three; the position alphabet has none.
TEST(Huffman, ZeroRunFollowsTheThirdLengthOfTheLengthCodeOnly) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t special;
        Lengths first;     // the lengths up to the run
        int run;           // the 2-bit run, or -1 for none
        Lengths after;     // the lengths after it
        Lengths expected;  // n = its size
    };
    const Case cases[] = {
        {"length code, three lengths", 19, 3, {1, 2, 2}, 0, {}, {1, 2, 2}},
        {"length code, run of 2", 19, 3, {1, 2, 3}, 2, {3}, {1, 2, 3, 0, 0, 3}},
        {"positions, three lengths", 17, 0, {1, 2, 2}, -1, {}, {1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.put((uint32_t)c.expected.size(), kAuxCountBits);
        for (int len : c.first) streams::put_aux_length(w, len);
        if (c.run >= 0) w.put(c.run, kLengthCodeSkipBits);
        for (int len : c.after) streams::put_aux_length(w, len);
        w.put(0xA5, 8);
        Feed feed(w.bytes());
        read_aux_lengths(c.count, c.special);
        EXPECT_EQ(get_bits(8), 0xA5u);
        Lengths got(decoder.aux_lengths, decoder.aux_lengths + c.count);
        Lengths want = c.expected;
        want.resize(c.count, 0);
        EXPECT_EQ(got, want);
    }
}

TEST(Huffman, LongZeroRunOfValueZeroSetsTwentyLengths) {
    Code length_code = streams::full_length_code();
    BitWriter w;
    streams::put_aux_lengths(w, length_code.lengths, true);
    w.put(22, kMainCountBits);                 // 22 lengths:
    length_code.put(w, 2);                     // 20 + 0 zero lengths
    w.put(0, kLongZeroRunBits);
    length_code.put(w, 1 + kLengthCodeBias);   // symbol 20: length 1
    length_code.put(w, 1 + kLengthCodeBias);   // symbol 21: length 1
    w.put(1, 1);                               // the code of symbol 21
    Feed feed(w.bytes());
    read_aux_lengths(kLengthCodeSymbols, kLengthCodeSkipAfter);
    read_main_lengths();
    Lengths got(decoder.main_lengths, decoder.main_lengths + kMainSymbols);
    EXPECT_EQ(got, spread(kMainSymbols, {{20, 1}, {21, 1}}));
    refill_bits();
    EXPECT_EQ(lookup_symbol(decoder.main_table, kMainTableBits, decoder.main_lengths, kMainSymbols), 21u);
}

// A walk that does not reach a symbol within 16 bits (tree entries left by
// other codes can even form a loop) is damaged data, never an endless loop.
TEST(HuffmanDeathTest, TreeWalkBeyondSixteenBitsIsBadData) {
    Feed feed({0x00, 0x00, 0x00});
    decoder.tree_left[17] = decoder.tree_right[17] = 18;
    decoder.tree_left[18] = decoder.tree_right[18] = 17;
    EXPECT_EXIT(walk_tree(17, decoder.in.bits, kAuxTableBits, kPositionSymbols, decoder.aux_lengths),
                testing::ExitedWithCode(1), "");
}

}  // namespace
