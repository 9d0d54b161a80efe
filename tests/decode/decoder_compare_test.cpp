// The module's decoder against the plain one, on random well-formed streams:
// random codes (long ones through the tree included), constant forms, block
// sizes, matches up to the far end of the window, streams cut short (zero
// bits follow), bytes left behind the stream, garbled streams.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>

#include "archive/crc32.h"
#include "decode/bit_input.h"
#include "decode/decoder.h"
#include "decode/huffman.h"
#include "decode/output.h"
#include "run/run_state.h"
#include "entries/extract.h"
#include "reference_decoder.h"
#include "stream_builder.h"
#include "support/module_file.h"

namespace {

using streams::BitWriter;
using streams::Code;
using streams::Lengths;

// Complete code lengths for the given symbols: a random full binary tree
// with that many leaves, at most 16 deep, often grown at its deepest leaf
// so that long codes come up.
Lengths random_lengths(std::mt19937& rng, size_t alphabet, const std::vector<int>& symbols) {
    std::vector<int> depth = {1, 1};
    while (depth.size() < symbols.size()) {
        std::vector<size_t> open;
        size_t deepest = 0;
        for (size_t i = 0; i < depth.size(); i++) {
            if (depth[i] >= kMaxCodeLength) continue;
            open.push_back(i);
            if (depth[i] > depth[deepest] || depth[deepest] >= kMaxCodeLength) deepest = i;
        }
        size_t pick = rng() % 2 ? deepest : open[rng() % open.size()];
        depth[pick]++;
        depth.push_back(depth[pick]);
    }
    std::shuffle(depth.begin(), depth.end(), rng);
    Lengths l(alphabet, 0);
    for (size_t i = 0; i < symbols.size(); i++) l[symbols[i]] = (uint8_t)depth[i];
    return l;
}

std::vector<int> random_subset(std::mt19937& rng, int from, int to, size_t count) {
    std::vector<int> all;
    for (int s = from; s < to; s++) all.push_back(s);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min(count, all.size()));
    return all;
}

// A code over symbols: the constant form for one symbol, else lengths.
struct AnyCode {
    bool constant = false;
    int symbol = 0;
    Code code{Lengths{}};
};

AnyCode make_code(std::mt19937& rng, size_t alphabet, const std::vector<int>& symbols) {
    AnyCode c;
    if (symbols.size() == 1) {
        c.constant = true;
        c.symbol = symbols[0];
        return c;
    }
    c.code = Code(random_lengths(rng, alphabet, symbols));
    return c;
}

void put_symbol(BitWriter& w, const AnyCode& c, int symbol) {
    if (!c.constant) c.code.put(w, symbol);
}

struct Generated {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> output;
    int32_t original_size = 0;
    size_t last_header_end = 0;   // bit offset where the last block's symbols start
};

Generated generate(std::mt19937& rng) {
    Generated g;
    BitWriter w;
    int blocks = 1 + rng() % 4;
    for (int b = 0; b < blocks; b++) {
        std::vector<int> main = random_subset(rng, 0, kLiteralSymbols, 1 + rng() % 40);
        std::vector<int> lengths = random_subset(rng, kLiteralSymbols, kMainSymbols, rng() % 24);
        if (rng() % 4 == 0) lengths.push_back(256 + (rng() % 2) * 253);  // lengths 3 and 256
        if (rng() % 8 == 0) main.resize(1);                               // one literal only
        main.insert(main.end(), lengths.begin(), lengths.end());
        std::sort(main.begin(), main.end());
        main.erase(std::unique(main.begin(), main.end()), main.end());
        std::vector<int> classes = random_subset(rng, 0, 16, 1 + rng() % 16);
        AnyCode main_code = make_code(rng, kMainSymbols, main);
        AnyCode pos_code = make_code(rng, kPositionSymbols, classes);
        // The length code covers just the items the main lengths need.
        std::vector<int> needed;
        if (!main_code.constant)
            for (const streams::LengthItem& item : streams::main_length_items(main_code.code.lengths))
                needed.push_back(item.symbol);
        std::sort(needed.begin(), needed.end());
        needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
        if (needed.size() == 1) needed.push_back(needed[0] == 0 ? 1 : 0);
        AnyCode length_code;
        if (!needed.empty()) length_code = make_code(rng, kLengthCodeSymbols, needed);

        uint32_t block_size = rng() % 32 == 0 ? 65536 : 1 + rng() % 3000;
        w.put(block_size & 0xFFFF, kBlockSizeBits);
        if (main_code.constant) {
            streams::put_aux_constant(w, 0);  // length code unused
            streams::put_main_constant(w, main_code.symbol);
        } else {
            streams::put_aux_lengths(w, length_code.code.lengths, true);
            w.put((uint32_t)main_code.code.lengths.size(), kMainCountBits);
            for (const streams::LengthItem& item : streams::main_length_items(main_code.code.lengths)) {
                put_symbol(w, length_code, item.symbol);
                w.put(item.extra, item.extra_bits);
            }
        }
        if (pos_code.constant)
            streams::put_aux_constant(w, pos_code.symbol);
        else
            streams::put_aux_lengths(w, pos_code.code.lengths, false);
        g.last_header_end = w.bit_count();

        bool last = b == blocks - 1;
        uint32_t count = last ? 1 + rng() % block_size : block_size;
        for (uint32_t i = 0; i < count; i++) {
            int s = main[rng() % main.size()];
            if (s >= kLiteralSymbols) {
                // A position this entry has produced, in one of the classes
                // of the code; else a literal of the code, if it has one.
                uint32_t limit = (uint32_t)std::min<size_t>(g.output.size(), kWindowSize);
                std::vector<int> fit;
                for (int c : classes)
                    if ((c == 0 ? 0u : 1u << (c - 1)) < limit) fit.push_back(c);
                if (fit.empty()) s = main[0];  // sorted: a literal
                if (s >= kLiteralSymbols) {
                    int c = fit[rng() % fit.size()];
                    uint32_t lo = c == 0 ? 0 : 1u << (c - 1);
                    uint32_t hi = c <= 1 ? lo : std::min(limit - 1, (1u << c) - 1);
                    uint32_t p = lo + rng() % (hi - lo + 1);
                    if (rng() % 4 == 0) p = hi;
                    put_symbol(w, main_code, s);
                    put_symbol(w, pos_code, c);
                    if (c >= 2) w.put(p - lo, c - 1);
                    streams::copy_match(g.output, s - kMatchSymbolBias, p);
                    continue;
                }
            }
            put_symbol(w, main_code, s);
            g.output.push_back((uint8_t)s);
        }
    }
    g.stream = w.bytes();
    g.original_size = (int32_t)g.output.size();
    return g;
}

reference::Result run_module(const reference::Input& in) {
    reset_decoder();
    reset_reader();
    crc32_make_table();
    const long kPrefix = 7;  // the data does not start at offset 0
    static uint8_t in_buffer[8192], out_buffer[1 << 16];
    std::vector<uint8_t> bytes(kPrefix, 'H');
    bytes.insert(bytes.end(), in.file.begin(), in.file.end());
    File* f = vtest::module_file_reading(bytes.data(), bytes.size(), in_buffer, sizeof in_buffer);
    file_seek(f, kPrefix, kFromStart);
    open_archive(f);
    reader.entry.method = 1;
    reader.entry.compressed_size = (int32_t)in.compressed_size;
    reader.entry.original_size = in.original_size;
    reader.entry.garbled = in.garbled;
    reader.entry.garble_modifier = in.garble_modifier;
    run_options_to_set().password = in.password.c_str();
    run_options_to_set().no_indicator = true;
    set_output_file(vtest::module_file_writing(out_buffer, sizeof out_buffer));
    begin_entry_data(Sink{run().output.file, nullptr, 0});

    decode_data();

    reference::Result res;
    res.fetched = (uint32_t)(file_tell(f) - kPrefix);
    res.output = vtest::module_file_bytes(run().output.file);
    EXPECT_EQ(decoder.crc ^ 0xFFFFFFFF, zof::crc32_of(res.output));
    file_close(run().output.file);
    set_output_file(nullptr);
    close_archive();
    return res;
}

TEST(DecoderCompare, RandomStreamsDecodeAsThePlainDecoderDoes) {
    std::mt19937 rng(20240601);
    int compared = 0;
    for (int round = 0; round < 300; round++) {
        Generated g = generate(rng);
        reference::Input in;
        in.file = g.stream;
        in.compressed_size = (uint32_t)g.stream.size();
        in.original_size = g.original_size;
        switch (round % 4) {
        case 1:  // bytes of the next header behind the stream
            for (int i = 0; i < 5; i++) in.file.push_back((uint8_t)rng());
            in.compressed_size += rng() % 6;
            break;
        case 2:  // cut inside the last block's symbols: zero bits follow
            in.compressed_size = (uint32_t)(g.last_header_end / 8 + 1 +
                                            rng() % (g.stream.size() - g.last_header_end / 8));
            break;
        case 3:  // a match may carry the count past the size
            if (in.original_size > 1) in.original_size -= 1 + rng() % 2;
            break;
        }
        if (round % 3 == 0) {
            in.garbled = true;
            in.password = std::string("pw") + (char)('a' + round % 26) + std::string(round % 5, 'x');
            in.garble_modifier = (uint8_t)rng();
            zof::garble(in.file.data(), in.file.size(), in.password, in.garble_modifier);
        }
        reference::Result want;
        try {
            want = reference::decode(in);
        } catch (const reference::BadData&) {
            continue;  // zero bits behind a cut may name a position past the window
        }
        if (in.compressed_size == g.stream.size() && in.original_size == g.original_size)
            ASSERT_EQ(want.output, g.output) << "round " << round;
        reference::Result got = run_module(in);
        ASSERT_EQ(got.output, want.output) << "round " << round;
        ASSERT_EQ(got.fetched, want.fetched) << "round " << round;
        compared++;
    }
    EXPECT_GT(compared, 250);
}

// The archive must stand where the plain reader leaves it, 16 bits ahead of
// the last bit taken, also when the entry ends with the read-ahead block
// nearly used up and more of the entry's bytes behind it: stops at every
// literal around the first two 4096-byte block edges, codes of 1 to 16 bits.
TEST(DecoderCompare, StopsAroundTheReadAheadBlockEdgesLeaveTheArchiveWhereThePlainReaderDoes) {
    std::mt19937 rng(20240602);
    for (int round = 0; round < 16; round++) {
        // Every other round only literals of 13 to 16 bits, which leave the
        // fewest bits over: a chain of codes 1, 2, ..., 15, 16, 16 bits long.
        std::vector<int> symbols = random_subset(rng, 0, kLiteralSymbols, 2 + rng() % 255);
        Lengths main_lengths_used = random_lengths(rng, kMainSymbols, symbols);
        if (round % 2 == 0) {
            symbols = random_subset(rng, 0, kLiteralSymbols, kMaxCodeLength + 1);
            main_lengths_used.assign(kMainSymbols, 0);
            for (int i = 0; i <= kMaxCodeLength; i++)
                main_lengths_used[symbols[i]] = (uint8_t)std::min(i + 1, kMaxCodeLength);
            symbols.erase(symbols.begin(), symbols.end() - 5);
        }
        Code main(main_lengths_used);
        Lengths positions(kPositionSymbols, 4);
        positions[15] = positions[16] = 5;
        BitWriter w;
        streams::put_block_header(w, 0, main, Code(positions));
        std::vector<int32_t> stops;  // original sizes whose last bit is near an edge
        for (int32_t produced = 1; w.bit_count() < 8300 * 8; produced++) {
            main.put(w, symbols[rng() % symbols.size()]);
            size_t at = w.bit_count() % (4096 * 8);
            if (at < 24 * 8 || at > 4072 * 8) stops.push_back(produced);
        }
        reference::Input in;
        in.file = w.bytes();
        for (int i = 0; i < 64; i++) in.file.push_back((uint8_t)rng());
        in.compressed_size = (uint32_t)in.file.size() - 8;
        ASSERT_FALSE(stops.empty());
        for (int32_t stop : stops) {
            in.original_size = stop;
            reference::Result want = reference::decode(in);
            reference::Result got = run_module(in);
            ASSERT_EQ(got.fetched, want.fetched) << "round " << round << ", stop " << stop;
            ASSERT_EQ(got.output, want.output) << "round " << round << ", stop " << stop;
        }
    }
}

}  // namespace
