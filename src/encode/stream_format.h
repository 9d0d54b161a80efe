// The compressed stream of methods 1 to 3 as the packer writes it: a sliding
// window of kWindowSize bytes, literals and match lengths in one alphabet,
// match positions in octave classes, and per-block canonical codes.
#pragma once
#include <cstdint>

#include "archive/format.h"

namespace zof {

constexpr uint32_t kMinMatch = 3;                 // shortest match the main alphabet codes
constexpr uint32_t kMaxMatch = 256;               // longest: symbol 509
constexpr uint32_t kMaxDistance = kWindowSize;    // a match reaches back at most the window
constexpr int kLiteralCount = 256;                // main symbols 0..255 are bytes
constexpr int kMainSymbols = 510;                 // then lengths 3..256 as symbol - 253
constexpr int kLengthSymbolBase = 253;            // symbol = length + 253
constexpr int kPositionClasses = 17;              // classes 0..16; a window position needs 0..15
constexpr int kLengthCodeSymbols = 19;            // 0..2 zero runs, 3..18 the lengths 1..16
constexpr int kLengthCodeBias = 2;                // length-code symbol = code length + 2
constexpr int kMaxCodeLength = 16;                // the decoder's codes are at most 16 bits
constexpr uint32_t kMaxBlockSymbols = 65536;      // a block size of 65536 is written as 0

// Field widths of a block's header.
constexpr int kBlockSizeBits = 16;
constexpr int kMainCountBits = 9;                 // count of main lengths sent, or constant symbol
constexpr int kAuxCountBits = 5;                  // the same for the two small alphabets
constexpr int kLengthCodeRunAfter = 3;            // a 2-bit zero run follows the third length code
constexpr int kLengthCodeRunBits = 2;
constexpr int kShortRunExtraBits = 4;             // symbol 1: 3..18 zero lengths
constexpr int kLongRunExtraBits = 9;              // symbol 2: 20..531 zero lengths
constexpr int kShortRunMin = 3;
constexpr int kShortRunMax = 18;
constexpr int kLongRunMin = 20;
constexpr int kLongRunMax = 531;
constexpr int kPlainAuxLengthMax = 6;             // small lengths take 3 bits; 7 up a unary tail

static_assert(kMaxMatch + kLengthSymbolBase == kMainSymbols - 1, "length 256 is the last symbol");
static_assert(kMaxDistance - 1 < (1u << 15), "window positions stay in classes 0..15");

// One symbol of a block: a literal byte, or a match of length main - 253 at
// distance (1..kMaxDistance; 0 for a literal).
struct LzSymbol {
    uint16_t main;
    uint16_t distance;
};

inline LzSymbol literal_symbol(uint8_t byte) { return {byte, 0}; }
inline LzSymbol match_symbol(uint32_t length, uint32_t distance) {
    return {static_cast<uint16_t>(length + kLengthSymbolBase), static_cast<uint16_t>(distance)};
}

// The class of a position (distance - 1): 0 and 1 stand for themselves, class
// c from 2 up covers 2^(c-1) .. 2^c - 1 with c - 1 extra bits.
inline int position_class(uint32_t position) {
    return position < 2 ? static_cast<int>(position) : 32 - __builtin_clz(position);
}
inline int position_extra_bits(int cls) { return cls < 2 ? 0 : cls - 1; }

}  // namespace zof
