// The envelope scheme: constants as drawn, the digest's CRC word, diffusion of
// the digest's final rounds and of the transform, and the inverse transform.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "archive/crc32.h"
#include "envelope/scheme.h"
#include "pack/scheme_inverse.h"
#include "pack/archive_writer.h"

namespace {

// gtest builds a new fixture for each test and runs SetUp before its body, so crc32_make_table()
// has run before any digest or CRC call below.
class Scheme : public ::testing::Test {
protected:
    void SetUp() override { crc32_make_table(); }
};

using Value = std::array<uint8_t, 32>;
using Digest = std::array<uint8_t, 16>;

// Takes the low byte of one draw per output byte. The engine comes by reference, so successive
// calls continue one sequence, and the fixed seeds in the tests make a failing case repeatable.
template <size_t N>
std::array<uint8_t, N> random_bytes(std::mt19937& rng) {
    std::array<uint8_t, N> out;
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// The value is taken by copy and changed in place there, so the caller's original stays intact for
// comparing with the result.
Value transformed(const Digest& digest, Value v) {
    signature_transform(digest.data(), v.data());
    return v;
}

Value inverted(const Digest& digest, Value v) {
    signature_transform_inverse(digest.data(), v.data());
    return v;
}

// Runs the calls in the order the digest needs: init, one update per byte, final, then the bytes.
// The cast turns a char such as '\xA5' into 165 even where char is signed, and zero bytes inside
// the string are folded too.
Digest digest_of(const std::string& text) {
    DigestState s;
    digest_init(s);
    for (char c : text) digest_update(s, static_cast<uint8_t>(c));
    digest_final(s);
    Digest out;
    digest_bytes(s, out.data());
    return out;
}

// Recomputes the constants from the seed: eight 64-bit splitmix64 outputs give sixteen 32-bit
// draws, which the expectations use up in a fixed order. Changing a constant by hand, or shifting
// the order, fails here.
TEST_F(Scheme, ConstantsAreTheStatedSplitmixDraws) {
    uint64_t state = 0x5A4F462D454E5631u;  // "ZOF-ENV1"
    std::vector<uint32_t> draws;
    for (int i = 0; i < 8; i++) {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        // The low half goes in first, so output i supplies draws[2i] and draws[2i + 1].
        draws.push_back(static_cast<uint32_t>(z));
        draws.push_back(static_cast<uint32_t>(z >> 32));
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(kDigestInit[i], draws[i]) << i;
    EXPECT_EQ(kDigestAddend, draws[3] & 0xFF);
    for (int i = 0; i < 4; i++) EXPECT_EQ(kRegisterConstants[i], draws[4 + i]) << i;
    // Setting bit 0 makes this mask and the control factor below it odd, whatever was drawn.
    EXPECT_EQ(kOperation7Mask, draws[8] | 1u);
    EXPECT_EQ(kControlFactor, draws[9] | 1u);
    // Each draw holds two 16-bit entries, low half first: entry 5 is the upper half of draws[12].
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(kSelectorTable[i], static_cast<uint16_t>(draws[10 + i / 2] >> (16 * (i & 1))))
            << i;
    // One draw serves two constants: bits 8 to 15 give the control byte, and bits 0 to 2 the
    // position of the single key bit, so kKeyBit lies between 1 and 128.
    EXPECT_EQ(kControlByte, (draws[14] >> 8) & 0xFF);
    EXPECT_EQ(kKeyBit, 1u << (draws[14] & 7));
}

TEST_F(Scheme, CrcWordIsTheStandardCrcAndASecondFinalTurnsItBack) {
    for (const std::string& text : std::vector<std::string>{"", "a", "VODODO sealed", std::string(300, '\xA5')}) {
        DigestState s;
        digest_init(s);
        for (char c : text) digest_update(s, static_cast<uint8_t>(c));
        digest_final(s);
        uint32_t crc = zof::crc32_of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        EXPECT_EQ(s.w[3], crc) << text;
        // A second final complements the CRC word again and gives back the running value. For the
        // empty text the word is 0 after the first final and 0xFFFFFFFF after the second.
        digest_final(s);
        EXPECT_EQ(s.w[3], ~crc) << text;
    }
}

// The block loop keeps the words in registers; it must fold exactly what
// digest_update folds.
TEST_F(Scheme, BlockDigestFoldsWhatByteDigestFolds) {
    std::mt19937 rng(14);
    std::string bytes(20000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // The counts cover no byte, a single byte, both sides of 8192 and the whole buffer.
    for (uint32_t count : {0u, 1u, 8191u, 8193u, 20000u}) {
        DigestState by_block, by_byte;
        digest_init(by_block);
        digest_init(by_byte);
        digest_block(by_block, reinterpret_cast<const uint8_t*>(bytes.data()), count);
        for (uint32_t i = 0; i < count; i++) digest_update(by_byte, static_cast<uint8_t>(bytes[i]));
        // The states are compared before digest_final, so a difference shows up in the word where
        // the folding went wrong.
        for (int w = 0; w < 4; w++) EXPECT_EQ(by_block.w[w], by_byte.w[w]) << count << " word " << w;
    }
}

// Sealed files made by one build must verify under another: these pin the
// digest and the transform.
TEST_F(Scheme, KnownAnswers) {
    struct Case {
        std::string text;
        uint32_t w[4];
    } cases[] = {
        {"", {0x1547334Eu, 0x94FB99A3u, 0xCD73CBD2u, 0x00000000u}},
        {"abc", {0x4C8BCBCEu, 0x5D2BBCCDu, 0xD60A099Bu, 0x352441C2u}},
        {"Sealed by the VODODO project", {0x040D9A1Bu, 0xDD770AE6u, 0xC8FB3EDAu, 0xCEA6F042u}},
    };
    for (const Case& c : cases) {
        // The words are read back from the output bytes as little-endian, so these answers pin the
        // byte order of digest_bytes as well as the arithmetic.
        Digest d = digest_of(c.text);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(get_le32(d.data() + 4 * i), c.w[i]) << c.text << " word " << i;
    }

    Value v;
    for (int i = 0; i < 32; i++) v[i] = static_cast<uint8_t>(i);
    Value t = transformed(digest_of("abc"), v);
    const uint32_t expected[8] = {0xFDD838FAu, 0x9692D1D8u, 0x00679CC5u, 0x3EA90601u,
                                  0x8C6E0D65u, 0x7DF7FA44u, 0x150EA5E1u, 0xB28BAC74u};
    for (int i = 0; i < 8; i++) EXPECT_EQ(get_le32(t.data() + 4 * i), expected[i]) << i;
}

// Every input bit must reach every output bit: for each input bit, some of a
// few dozen random inputs flip each output bit when it is flipped.
TEST_F(Scheme, DigestFinalMixesEveryBitIntoEveryBit) {
    std::mt19937 rng(11);
    // Only words 0 to 2 take part, as input and as output; word 3 is the CRC, which the final
    // merely complements.
    for (int bit = 0; bit < 96; bit++) {
        uint32_t reached[3] = {0, 0, 0};
        for (int trial = 0; trial < 32; trial++) {
            DigestState a;
            for (auto& w : a.w) w = rng();
            DigestState b = a;
            // Bit 40, for example, is bit 8 of word 1.
            b.w[bit / 32] ^= 1u << (bit % 32);
            digest_final(a);
            digest_final(b);
            // Differences pile up over the trials, so one flip in 32 is enough. If each flip had
            // an even chance, a given output bit would be missed with probability 2^-32.
            for (int i = 0; i < 3; i++) reached[i] |= a.w[i] ^ b.w[i];
        }
        for (int i = 0; i < 3; i++) EXPECT_EQ(reached[i], 0xFFFFFFFFu) << "bit " << bit << " word " << i;
    }
}

TEST_F(Scheme, TransformMixesEveryValueAndDigestBitIntoEveryBit) {
    std::mt19937 rng(12);
    // Numbers 0 to 255 are value bits and 256 to 383 digest bits. Bit 300 is bit 4 of digest byte
    // 5; since 256 is a multiple of 8, bit % 8 serves both ranges.
    for (int bit = 0; bit < 256 + 128; bit++) {
        Value reached{};
        for (int trial = 0; trial < 32; trial++) {
            Digest d = random_bytes<16>(rng);
            Value v = random_bytes<32>(rng);
            Digest d2 = d;
            Value v2 = v;
            if (bit < 256)
                v2[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            else
                d2[(bit - 256) / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            Value a = transformed(d, v), b = transformed(d2, v2);
            for (int i = 0; i < 32; i++) reached[i] |= a[i] ^ b[i];
        }
        Value all;
        all.fill(0xFF);
        EXPECT_EQ(reached, all) << "input bit " << bit;
    }
}

TEST_F(Scheme, InverseUndoesTransformAndStepsNeverReadTheirDestination) {
    std::mt19937 rng(13);
    for (int n = 0; n < 3000; n++) {
        Digest d = random_bytes<16>(rng);
        Value v = random_bytes<32>(rng);
        // Both orders are tried, so each function must undo the other. ASSERT ends the test at the
        // first bad case instead of reporting up to 3000.
        ASSERT_EQ(inverted(d, transformed(d, v)), v) << "case " << n;
        ASSERT_EQ(transformed(d, inverted(d, v)), v) << "case " << n;

        uint32_t words[4];
        for (int i = 0; i < 4; i++) words[i] = get_le32(d.data() + 4 * i);
        uint32_t cw = transform_control_start(words);
        for (int round = 0; round < kTransformRounds; round++) {
            // The destination must be one of the eight 32-bit words of the value. Neither source
            // may be that word, because the inverse has to find the sources as the forward step
            // saw them.
            TransformStep s = transform_schedule(cw, round, words);
            ASSERT_LT(s.d, 8);
            ASSERT_NE(s.a, s.d);
            ASSERT_NE(s.b, s.d);
        }
    }
}

}  // namespace
