// The module image's compression: the encoder's streams decode to their
// input, a stream written by hand bit for bit decodes as its format says,
// offsets end where the format's range ends, and damaged streams are refused
// without reading or writing out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image_lz.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// The stream decodes to its input, and never ends in a zero byte (the stub
// tells a cut file by its last byte).
void expect_round_trip(const Bytes& input, const std::string& what) {
    Bytes packed = image_lz::pack(input), back;
    ASSERT_TRUE(image_lz::unpack(packed.data(), packed.size(), input.size(), back)) << what;
    EXPECT_TRUE(back == input) << what;
    EXPECT_NE(packed.back(), 0) << what << ": the stream ends in a zero byte";
}

// Bits from the high end of each buffer byte; a buffer byte is placed where
// the decoder fetches it, before the bytes that follow it in the stream.
class StreamWriter {
public:
    void bit(int b) {
        if (left_ == 0) {
            at_ = out.size();
            out.push_back(0);
            left_ = 8;
        }
        left_--;
        if (b) out[at_] |= static_cast<uint8_t>(1 << left_);
    }
    void gamma(uint32_t n) {
        int top = 31;
        while (!(n >> top)) top--;
        for (int i = top - 1; i >= 0; i--) bit(1), bit((n >> i) & 1);
        bit(0);
    }
    void bytes(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
    Bytes out;

private:
    size_t at_ = 0;
    int left_ = 0;
};

TEST(ImageLz, RoundTripsTextCodeRunsAndNoise) {
    Bytes text;
    for (int i = 0; i < 3000; i++) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes mixed = random_bytes(5000, 1);
    mixed.insert(mixed.end(), 70000, 0);  // a run longer than the offset range
    Bytes tail = random_bytes(300, 2);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    // Code: the first part of this test program's own file.
    Bytes own;
    {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        own.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(own.size(), 40000u);
    own.resize(40000);

    expect_round_trip(Bytes{42}, "one byte");
    expect_round_trip(Bytes(2, 7), "two equal bytes");
    expect_round_trip(random_bytes(20000, 3), "noise");
    expect_round_trip(text, "text");
    expect_round_trip(mixed, "noise, a long run, a repeat");
    expect_round_trip(own, "code");
    // The end code's bits fall at every place of their last buffer byte.
    for (size_t n = 1; n <= 48; n++) {
        expect_round_trip(Bytes(text.begin(), text.begin() + n), "the text's first " + std::to_string(n));
        expect_round_trip(random_bytes(n, 7), std::to_string(n) + " noise bytes");
    }
    // Far from the limits, the parse must still find the repeats.
    EXPECT_LT(image_lz::pack(text).size(), text.size() / 4);
    EXPECT_LT(image_lz::pack(mixed).size(), 5000u + 300 + 200);
}

TEST(ImageLz, MatchesReachBackExactlyToTheOffsetRange) {
    // The same 400 noise bytes twice, the second copy `distance` after the
    // first: inside the range the copy costs a few bytes, past it all of them.
    for (size_t distance : {image_lz::kMaxOffset, image_lz::kMaxOffset + 1}) {
        Bytes block = random_bytes(400, 4);
        Bytes input = block;
        Bytes filler = random_bytes(distance - block.size(), 5);
        input.insert(input.end(), filler.begin(), filler.end());
        input.insert(input.end(), block.begin(), block.end());
        expect_round_trip(input, "distance " + std::to_string(distance));
        size_t packed = image_lz::pack(input).size();
        if (distance <= image_lz::kMaxOffset)
            EXPECT_LT(packed, input.size() - 350) << distance;
        else
            EXPECT_GT(packed, input.size()) << distance;
    }
}

TEST(ImageLz, HandWrittenStreamDecodesAsTheFormatSays) {
    StreamWriter w;
    w.gamma(3), w.bytes("abc");          // literals
    w.bit(1), w.gamma(1), w.bytes("\2");  // a new offset: high 0, low 2 -> offset 3
    w.gamma(5);                           // 6 bytes copied, overlapping
    w.bit(0), w.gamma(1), w.bytes("x");  // after a match: literals
    w.bit(0), w.gamma(2);                 // after literals: 2 bytes at the last offset
    w.bit(1), w.gamma(256);               // the end
    Bytes out;
    ASSERT_TRUE(image_lz::unpack(w.out.data(), w.out.size(), 12, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabcxbc");
    // The same stream against any other size is refused.
    EXPECT_FALSE(image_lz::unpack(w.out.data(), w.out.size(), 11, out));
    EXPECT_FALSE(image_lz::unpack(w.out.data(), w.out.size(), 13, out));
}

TEST(ImageLz, RefusesMatchesBeforeTheStartAndStreamsCutOrChanged) {
    {
        StreamWriter w;
        w.gamma(2), w.bytes("ab");
        w.bit(1), w.gamma(1), w.bytes("\2"), w.gamma(1);  // offset 3 from 2 bytes
        w.bit(1), w.gamma(256);
        Bytes out;
        EXPECT_FALSE(image_lz::unpack(w.out.data(), w.out.size(), 4, out));
    }
    Bytes input = random_bytes(600, 6);
    Bytes again(input.begin(), input.begin() + 500);
    input.insert(input.end(), again.begin(), again.end());
    Bytes packed = image_lz::pack(input), out;
    for (size_t cut = 0; cut < packed.size(); cut++) {
        Bytes part(packed.begin(), packed.begin() + cut);
        EXPECT_FALSE(image_lz::unpack(part.data(), part.size(), input.size(), out)) << cut;
    }
    // A change may still decode, to another image of the same size; it must
    // end without touching memory out of bounds (the sanitizer build).
    int refused = 0;
    for (size_t at = 0; at < packed.size(); at++) {
        Bytes changed = packed;
        changed[at] ^= 0x5a;
        refused += !image_lz::unpack(changed.data(), changed.size(), input.size(), out);
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
