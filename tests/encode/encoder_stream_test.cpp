// The encoder's streams read back by a strict reader of the format, written
// apart from the encoder: it refuses what the module refuses (code lengths
// that do not fill their space) and what the module would not notice (codes
// over 16 bits, matches reaching before the data, bytes after the padding).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "encode/block_code.h"
#include "encode/encoder.h"
#include "pack/archive_writer.h"

namespace {

using zof::Bytes;

struct BlockInfo {
    uint32_t symbols = 0;
    size_t bytes = 0;  // data the block produced
    bool main_constant = false;
    bool length_code_constant = false;
    bool position_constant = false;
    int longest_code = 0;
};

struct Decoded {
    std::string error;  // empty when the stream is well formed
    Bytes data;
    std::vector<BlockInfo> blocks;
};

class StrictReader {
public:
    StrictReader(const Bytes& stream, size_t original_size)
        : in_(stream), size_(original_size) {}

    Decoded run() {
        while (out_.data.size() < size_ && out_.error.empty()) block();
        if (out_.error.empty()) {
            size_t used = (bit_ + 7) / 8;
            if (used != in_.size()) fail("stream length " + std::to_string(in_.size()) + ", used " +
                                         std::to_string(used));
            else if (bit_ % 8 && (in_.back() & ((1u << (8 - bit_ % 8)) - 1)) != 0) fail("padding not zero");
        }
        return out_;
    }

private:
    // A canonical code: symbols sorted by length then value; count per length.
    struct Code {
        bool constant = false;
        int constant_symbol = 0;
        int count[17] = {};
        std::vector<int> sorted;
    };

    void fail(const std::string& why) {
        if (out_.error.empty()) out_.error = why;
    }

    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            size_t byte = bit_ / 8;
            if (byte >= in_.size()) {
                fail("read past the end");
                return 0;
            }
            v = v << 1 | ((in_[byte] >> (7 - bit_ % 8)) & 1);
            bit_++;
        }
        return v;
    }

    Code make_code(const std::vector<int>& lengths) {
        Code c;
        for (int len : lengths) {
            if (len > 16) fail("code length over 16");
            else c.count[len]++;
        }
        int left = 1;
        for (int len = 1; len <= 16; len++) {
            left = left * 2 - c.count[len];
            if (left < 0) fail("code space overfilled");
        }
        if (left != 0) fail("code space not filled");
        for (int len = 1; len <= 16; len++)
            for (size_t s = 0; s < lengths.size(); s++)
                if (lengths[s] == len) c.sorted.push_back(static_cast<int>(s));
        for (int len = 1; len <= 16; len++)
            if (c.count[len]) block_.longest_code = std::max(block_.longest_code, len);
        return c;
    }

    int decode(const Code& c) {
        if (c.constant) return c.constant_symbol;
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 16; len++) {
            code |= static_cast<int>(bits(1));
            if (code - first < c.count[len]) return c.sorted[index + code - first];
            index += c.count[len];
            first = (first + c.count[len]) << 1;
            code <<= 1;
        }
        fail("no such code");
        return 0;
    }

    Code small_code(int count, bool run_after_third, bool& constant) {
        int n = static_cast<int>(bits(5));
        Code c;
        if (n == 0) {
            c.constant = constant = true;
            c.constant_symbol = static_cast<int>(bits(5));
            if (c.constant_symbol >= count) fail("constant symbol outside the alphabet");
            return c;
        }
        if (n > count) fail("too many small lengths");
        std::vector<int> lengths(count, 0);
        for (int i = 0; i < n && i < count;) {
            int len = static_cast<int>(bits(3));
            if (len == 7)
                while (bits(1) == 1 && out_.error.empty()) len++;
            lengths[i++] = len;
            if (run_after_third && i == 3) {
                int r = static_cast<int>(bits(2));
                if (i + r > count) fail("zero run past the alphabet");
                i += r;
            }
        }
        return make_code(lengths);
    }

    Code main_code(const Code& length_code) {
        int n = static_cast<int>(bits(9));
        Code c;
        if (n == 0) {
            c.constant = block_.main_constant = true;
            c.constant_symbol = static_cast<int>(bits(9));
            if (c.constant_symbol >= 510) fail("constant symbol outside the alphabet");
            return c;
        }
        if (n > 510) fail("too many main lengths");
        std::vector<int> lengths(510, 0);
        for (int i = 0; i < n && out_.error.empty();) {
            int sym = decode(length_code);
            int zeros = sym == 0 ? 1 : sym == 1 ? static_cast<int>(bits(4)) + 3
                      : sym == 2 ? static_cast<int>(bits(9)) + 20 : 0;
            if (zeros) {
                if (i + zeros > n) fail("zero run past the count");
                i += zeros;
            } else {
                lengths[i++] = sym - 2;
            }
        }
        return make_code(lengths);
    }

    void block() {
        block_ = BlockInfo();
        size_t start = out_.data.size();
        uint32_t symbols = bits(16);
        if (symbols == 0) symbols = 65536;
        block_.symbols = symbols;
        Code length_code = small_code(19, true, block_.length_code_constant);
        Code main = main_code(length_code);
        Code position = small_code(17, false, block_.position_constant);
        for (uint32_t k = 0; k < symbols && out_.error.empty() && out_.data.size() < size_; k++) {
            int sym = decode(main);
            if (sym < 256) {
                out_.data.push_back(static_cast<uint8_t>(sym));
                continue;
            }
            int cls = decode(position);
            uint32_t pos = cls < 2 ? static_cast<uint32_t>(cls) : (1u << (cls - 1)) + bits(cls - 1);
            size_t distance = pos + 1;
            if (distance > 26624) fail("distance beyond the window");
            if (distance > out_.data.size()) fail("distance before the data");
            if (!out_.error.empty()) break;
            for (int len = sym - 253; len > 0; len--) out_.data.push_back(out_.data[out_.data.size() - distance]);
            if (out_.data.size() > size_) fail("match past the end of the data");
        }
        block_.bytes = out_.data.size() - start;
        out_.blocks.push_back(block_);
    }

    const Bytes& in_;
    size_t size_;
    size_t bit_ = 0;
    BlockInfo block_;
    Decoded out_;
};

Decoded read_back(const Bytes& data, int method) {
    Bytes stream = zof::encode_stream(data.data(), data.size(), method);
    return StrictReader(stream, data.size()).run();
}

// Words in random order: text with the repeats of prose and code.
Bytes text_bytes(size_t size, uint32_t seed) {
    static const char* words[] = {"the ", "module ", "archive ", "of ", "and ", "entry ", "header ",
                                  "data ", "window ", "\n", "int ", "return ", "{ ", "} ", "if (",
                                  "x", "y ", "= ", "0;\n", "size_t ", "static ", "const "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        for (const char* p = w; *p && out.size() < size; p++) out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

// Bytes drawn evenly from the first `alphabet` values: no repeats to find,
// yet a code of fewer than eight bits a byte.
Bytes random_bytes(size_t size, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng() % alphabet);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const int kMethods[] = {1, 2, 3};

TEST(EncoderStream, EveryMethodWritesWhatTheFormatAllows) {
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases = {
        {"one byte", {0x41}},
        {"two bytes", {0x41, 0x42}},
        {"every byte value", [] { Bytes b; for (int i = 0; i < 512; i++) b.push_back(static_cast<uint8_t>(i * 7)); return b; }()},
        {"long run", Bytes(100000, 0)},
        {"period two", [] { Bytes b; for (int i = 0; i < 60000; i++) b.push_back(i % 2 ? 0xAA : 0x55); return b; }()},
        {"text", text_bytes(200000, 1)},
        {"random", random_bytes(70000, 2)},
        // The same text twice, once a window apart and once just beyond it.
        {"repeat at the window's edge", cat({text_bytes(26624, 3), text_bytes(26624, 3), random_bytes(1, 4), text_bytes(26624, 3)})},
        {"text, noise, text", cat({text_bytes(30000, 5), random_bytes(30000, 6, 16), text_bytes(30000, 7)})},
    };
    for (int method : kMethods) {
        for (const Case& c : cases) {
            Decoded d = read_back(c.data, method);
            EXPECT_EQ(d.error, "") << c.name << ", method " << method;
            EXPECT_TRUE(d.data == c.data) << c.name << ", method " << method;
            for (const BlockInfo& b : d.blocks) EXPECT_LE(b.longest_code, 16) << c.name;
        }
    }
}

// The progress counter: every input byte counted once, whatever the method
// and however many segments or stretches of blocks the data spans, and the
// stream the same as without it.
TEST(EncoderStream, ProgressCountsEveryInputByteOnce) {
    const Bytes inputs[] = {Bytes(), Bytes{0x41}, text_bytes(70000, 8),
                            cat({text_bytes(1200000, 9), random_bytes(300000, 10)})};
    for (int method : kMethods) {
        for (const Bytes& data : inputs) {
            std::atomic<uint64_t> done{7};
            Bytes counted = zof::encode_stream(data.data(), data.size(), method, &done);
            EXPECT_EQ(done.load(), 7 + data.size()) << "method " << method << ", " << data.size() << " bytes";
            EXPECT_TRUE(counted == zof::encode_stream(data.data(), data.size(), method)) << method;
        }
    }
}

TEST(EncoderStream, EmptyDataGivesAnEmptyStream) {
    for (int method : kMethods) EXPECT_TRUE(zof::encode_stream(nullptr, 0, method).empty()) << method;
}

TEST(EncoderStream, AlphabetsWithOneSymbolOrNoneUseTheConstantForm) {
    struct Case {
        const char* name;
        Bytes data;
        bool main, length_code, position;  // constant forms expected in the one block
    };
    const Case cases[] = {
        // One literal: the main alphabet has one symbol, the other two none.
        {"one byte", {0x41}, true, true, true},
        // Literals only: no position is ever coded.
        {"two bytes", {0x41, 0x42}, false, false, true},
        // One byte repeated: every match has distance 1, position class 0.
        {"run", Bytes(5000, 'a'), false, false, true},
    };
    for (int method : kMethods) {
        for (const Case& c : cases) {
            Decoded d = read_back(c.data, method);
            ASSERT_EQ(d.error, "") << c.name;
            ASSERT_EQ(d.blocks.size(), 1u) << c.name;
            EXPECT_EQ(d.blocks[0].main_constant, c.main) << c.name << ", method " << method;
            EXPECT_EQ(d.blocks[0].length_code_constant, c.length_code) << c.name << ", method " << method;
            EXPECT_EQ(d.blocks[0].position_constant, c.position) << c.name << ", method " << method;
        }
    }
}

TEST(EncoderStream, BlocksEndWhereTheDataChanges) {
    // Far fewer symbols than a block may hold, but two kinds of data: a block
    // of their own pays for its header.
    const size_t kPart = 40000;
    Bytes data = cat({text_bytes(kPart, 8), random_bytes(kPart, 9, 16)});
    for (int method : kMethods) {
        Decoded d = read_back(data, method);
        ASSERT_EQ(d.error, "");
        ASSERT_GE(d.blocks.size(), 2u) << method;
        size_t end = 0, nearest = SIZE_MAX;
        for (const BlockInfo& b : d.blocks) {
            end += b.bytes;
            size_t off = end > kPart ? end - kPart : kPart - end;
            nearest = std::min(nearest, off);
        }
        EXPECT_LT(nearest, 4000u) << "no block ends near the change, method " << method;
    }
}

TEST(EncoderStream, BlocksHoldAtMost65536Symbols) {
    // Literals all alike: splitting gains nothing, so two full blocks are the
    // cheapest cover of 131072 symbols; a longer run is cut at 65536. A full
    // block's size is written as 0.
    Bytes data = random_bytes(150000, 10, 16);
    std::vector<zof::LzSymbol> symbols;
    for (uint8_t b : data) symbols.push_back(zof::literal_symbol(b));
    EXPECT_EQ(zof::choose_block_ends(symbols.data(), 131072, 1024), (std::vector<size_t>{65536, 131072}));

    Bytes stream;
    zof::BitWriter bits(stream);
    zof::write_blocks(bits, symbols.data(), symbols.size());
    bits.finish();
    Decoded d = StrictReader(stream, data.size()).run();
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.data == data);
    ASSERT_EQ(d.blocks.size(), 3u);
    EXPECT_EQ(d.blocks[0].symbols, 65536u);
    EXPECT_EQ(d.blocks[1].symbols, 65536u);
    EXPECT_EQ(d.blocks[2].symbols, 150000u - 131072u);
}

TEST(EncoderStream, ProgressAddsUpToTheSizeAndLeavesTheStreamAlone) {
    // Over two MiB, so that each parser reports at its steps and at the end.
    const Bytes data = cat({text_bytes(500000, 13), random_bytes(1600000, 14, 64), text_bytes(200000, 15)});
    for (int method : kMethods) {
        for (const Bytes& d : {data, Bytes{}}) {
            std::atomic<uint64_t> done{5};  // added to, not set
            Bytes with = zof::encode_stream(d.data(), d.size(), method, &done);
            EXPECT_EQ(done.load(), 5 + d.size()) << method;
            EXPECT_TRUE(with == zof::encode_stream(d.data(), d.size(), method)) << method;
        }
    }
}

TEST(EncoderStream, RefinedBlockEndsCostLessAndCoverTheSymbols) {
    // Literals of two kinds, the change at 30000; the ends given are poor: a
    // block boundary far from the change and blocks too small to pay their
    // headers. Also a span too long for one block, which stays cut.
    std::vector<zof::LzSymbol> symbols;
    for (uint8_t b : random_bytes(30000, 16, 4)) symbols.push_back(zof::literal_symbol(b));
    for (uint8_t b : random_bytes(30000, 17, 256)) symbols.push_back(zof::literal_symbol(static_cast<uint8_t>(b | 0x80)));
    for (uint8_t b : random_bytes(80000, 18, 16)) symbols.push_back(zof::literal_symbol(b));
    auto cost = [&](const std::vector<size_t>& ends) {
        uint64_t bits = 0;
        size_t from = 0;
        for (size_t e : ends) {
            bits += zof::written_bits(symbols.data() + from, e - from);
            from = e;
        }
        return bits;
    };
    std::vector<size_t> ends = {2000, 4000, 6000, 24000, 50000, 60000, symbols.size()};
    const uint64_t before = cost(ends);
    zof::refine_block_ends(symbols.data(), ends, 256);
    EXPECT_LT(cost(ends), before);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), symbols.size());
    EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()) && std::adjacent_find(ends.begin(), ends.end()) == ends.end());
    size_t nearest = SIZE_MAX;
    for (size_t e : ends) nearest = std::min(nearest, e > 30000 ? e - 30000 : 30000 - e);
    EXPECT_LT(nearest, 64u) << "no end moved to the change";
    EXPECT_EQ(std::count_if(ends.begin(), ends.end(), [](size_t e) { return e < 29000 || (e > 31000 && e < 59000); }), 0)
        << "blocks of one kind were left apart";
}

TEST(EncoderStream, RefusesOtherMethodsAndDataTooLargeToCount) {
    const uint8_t byte = 1;
    for (int method : {0, 4, -1}) EXPECT_THROW(zof::encode_stream(&byte, 1, method), std::invalid_argument) << method;
    // Refused before a byte is read: the pointer stands for 2 GiB it does not have.
    EXPECT_THROW(zof::encode_stream(&byte, size_t{1} << 31, 3), std::length_error);
}

// The data cut into pieces of piece_size, each encoded with the window of
// bytes before it as history, and the pieces' bits joined in order.
Bytes pieced_stream(const Bytes& data, size_t piece_size, int method, std::atomic<uint64_t>* done = nullptr) {
    zof::StreamJoin join;
    Bytes out;
    for (size_t begin = 0; begin < data.size(); begin += piece_size) {
        size_t end = std::min(data.size(), begin + piece_size);
        size_t history = std::min<size_t>(begin, kWindowSize);
        zof::StreamPiece piece =
            zof::encode_piece(data.data() + begin - history, history, end - begin + history, method, done);
        EXPECT_EQ((piece.bits + 7) / 8, piece.bytes.size());
        join.append(piece, out);
    }
    join.finish(out);
    return out;
}

// Pieces joined bit by bit read back as one stream, with matches that reach
// from one piece into the one before; an incompressible piece costs little
// more than its bytes. Progress counts each piece's own bytes only.
TEST(EncoderPieces, JoinedPiecesReadBackAsOneStream) {
    struct Case {
        const char* name;
        Bytes data;
        size_t piece;
    };
    const Bytes text = text_bytes(90000, 21);
    const std::vector<Case> cases = {
        {"text in pieces of odd sizes", text, 10007},
        // The same text again in the next piece, within the window.
        {"a repeat across a piece's start", cat({text_bytes(20000, 22), text_bytes(20000, 22)}), 20000},
        {"text, noise, text", cat({text_bytes(70000, 23), random_bytes(70000, 24), text_bytes(70000, 25)}), 70000},
        {"one piece", text_bytes(5000, 26), 5000},
        {"pieces of one byte", text_bytes(40, 27), 1},
    };
    for (int method : kMethods) {
        for (const Case& c : cases) {
            std::atomic<uint64_t> done{0};
            Bytes stream = pieced_stream(c.data, c.piece, method, &done);
            Decoded d = StrictReader(stream, c.data.size()).run();
            EXPECT_EQ(d.error, "") << c.name << ", method " << method;
            EXPECT_TRUE(d.data == c.data) << c.name << ", method " << method;
            EXPECT_EQ(done.load(), c.data.size()) << c.name << ", method " << method;
        }
    }
    // A repeat within the window in the next piece is found there: without
    // the history the text twice would cost twice as much (method 3's short
    // chains find less of it).
    const Bytes once = text_bytes(20000, 29);
    for (int method : kMethods) {
        size_t alone = zof::encode_stream(once.data(), once.size(), method).size();
        EXPECT_LT(pieced_stream(cat({once, once}), once.size(), method).size(), alone + (method == 3 ? alone * 3 / 4 : alone / 8))
            << method;
    }
    // Noise in a piece of its own: literals, within a few code descriptions of its size.
    const Bytes noise = random_bytes(200000, 28);
    zof::StreamPiece literal = zof::encode_piece(noise.data(), 0, noise.size(), 1);
    EXPECT_LT(literal.bits, 8 * noise.size() + 4 * 2000);
}

// Joining at any bit offset gives the bits one writer would have written.
TEST(EncoderPieces, JoinKeepsEveryBitInOrder) {
    std::mt19937 rng(30);
    Bytes whole;
    zof::BitWriter all(whole);
    zof::StreamJoin join;
    Bytes joined;
    for (int piece = 0; piece < 200; piece++) {
        zof::StreamPiece p;
        zof::BitWriter bits(p.bytes);
        int fields = static_cast<int>(rng() % 12);  // some pieces hold no bits
        for (int f = 0; f < fields; f++) {
            int count = static_cast<int>(rng() % 33);
            uint32_t value = static_cast<uint32_t>(rng());
            bits.put(value, count);
            all.put(value, count);
        }
        p.bits = bits.bit_count();
        bits.finish();
        join.append(p, joined);
    }
    all.finish();
    join.finish(joined);
    EXPECT_TRUE(joined == whole);
}

TEST(EncoderPieces, SampleTellsDataThatDoesNotShrink) {
    const Bytes block = random_bytes(1000, 31);
    Bytes repeated;
    for (int i = 0; i < 100; i++) repeated.insert(repeated.end(), block.begin(), block.end());
    const struct {
        const char* name;
        Bytes data;
        bool incompressible;
    } cases[] = {
        {"empty", {}, false},
        {"random", random_bytes(300000, 32), true},
        {"random, shorter than a slice", random_bytes(3000, 33), true},
        {"text", text_bytes(300000, 34), false},
        {"zeros", Bytes(300000, 0), false},
        // Every byte value as often as the others, and still repeats to find.
        {"random block repeated", repeated, false},
        {"sixteen byte values", random_bytes(300000, 35, 16), false},
        // Noise with text at the end: one slice of the sample falls on the text.
        {"noise, then text", cat({random_bytes(250000, 36), text_bytes(50000, 37)}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zof::looks_incompressible(c.data.data(), c.data.size()), c.incompressible) << c.name;
}

TEST(PackedEntry, CompressedWhenSmallerElseStored) {
    struct Case {
        const char* name;
        Bytes data;
        bool stored;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"one byte", {7}, true},
        {"random", random_bytes(5000, 11), true},
        {"text", text_bytes(5000, 12), false},
    };
    const uint32_t time = zof::dos_time(2001, 2, 3, 4, 5, 6);
    for (int method : kMethods) {
        for (const Case& c : cases) {
            zof::Entry e = zof::make_packed_entry("dir\\sub\\f.dat", c.data, method, time);
            const zof::HeaderFields& h = e.header;
            EXPECT_EQ(h.method, c.stored ? 0 : method) << c.name;
            EXPECT_EQ(h.original_size, c.data.size()) << c.name;
            EXPECT_EQ(h.compressed_size, e.data.size()) << c.name;
            EXPECT_EQ(h.original_crc, zof::crc32_of(c.data)) << c.name;
            EXPECT_EQ(h.base_name_pos, 8) << c.name;
            EXPECT_EQ(h.modified_time, time) << c.name;
            EXPECT_EQ(h.file_name, "dir\\sub\\f.dat");
            if (c.stored) {
                EXPECT_TRUE(e.data == c.data) << c.name;
            } else {
                EXPECT_LT(e.data.size(), c.data.size()) << c.name;
                EXPECT_TRUE(e.data == zof::encode_stream(c.data.data(), c.data.size(), method)) << c.name;
            }
        }
    }
}

}  // namespace
