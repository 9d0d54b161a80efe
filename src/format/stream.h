// The compressed stream of methods 1 to 3: one statement of its constants
// for the decoder (src/decode/) and the encoder (src/encode/). LZ77 over a
// sliding window of kWindowSize bytes (format.h), literals and match lengths
// in one alphabet, match positions in octave classes, and canonical codes
// sent at every block.
#pragma once
#include <stdint.h>

#include "format/format.h"

// Blocks and alphabets.
constexpr int kBlockSizeBits = 16;           // main symbols in a block; 0 stands for 65536
constexpr int kMainSymbols = 510;            // bytes, then match lengths
constexpr int kLiteralSymbols = 256;         // main symbols 0..255 are the bytes themselves
constexpr int kMatchSymbolBias = 253;        // match length = symbol - 253 (3..256)
constexpr uint32_t kMinMatch = 3;            // shortest match: symbol 256
constexpr uint32_t kMaxMatch = 256;          // longest: symbol 509
constexpr uint32_t kMaxDistance = kWindowSize;  // a match reaches back at most the window
constexpr uint32_t kMaxBlockSymbols = 65536; // a block size of 65536 is sent as 0
constexpr int kLengthCodeSymbols = 19;       // 0..2 runs of zero lengths, 3..18 lengths 1..16
constexpr int kLengthCodeBias = 2;           // main code length = length code - 2
constexpr int kLengthCodeZero = 0;           // length code: one zero length
constexpr int kLengthCodeShortRun = 1;       // length code: a short run of zero lengths
constexpr int kLengthCodeLongRun = 2;        // length code: a long run of zero lengths
constexpr int kPositionSymbols = 17;         // classes 0..16; class c >= 2 has c - 1 extra bits
constexpr int kMaxCodeLength = 16;           // longest code of every alphabet
constexpr int kMainCountBits = 9;            // count of main lengths sent; 0 opens the constant form
constexpr int kAuxCountBits = 5;             // the same for the two small alphabets
constexpr int kAuxLengthBits = 3;            // small-alphabet length; 7 and up add a run of 1 bits
constexpr int kAuxLengthEscape = 7;          // first length that carries the run and its 0 bit
constexpr int kLengthCodeSkipAfter = 3;      // after that many length-code lengths a zero run follows
constexpr int kLengthCodeSkipBits = 2;       // that zero run: 0..3 lengths
constexpr int kShortZeroRunBits = 4;         // length code 1: 3..18 zero lengths
constexpr int kShortZeroRunBase = 3;
constexpr int kShortZeroRunMax = 18;
constexpr int kLongZeroRunBits = 9;          // length code 2: 20..531 zero lengths
constexpr int kLongZeroRunBase = 20;
constexpr int kLongZeroRunMax = 531;

static_assert(kMaxMatch + kMatchSymbolBias == kMainSymbols - 1, "length 256 is the last symbol");
static_assert(kMinMatch + kMatchSymbolBias == kLiteralSymbols, "length 3 follows the bytes");
static_assert(kShortZeroRunMax == kShortZeroRunBase + (1 << kShortZeroRunBits) - 1, "the short run's field");
static_assert(kLongZeroRunMax == kLongZeroRunBase + (1 << kLongZeroRunBits) - 1, "the long run's field");
static_assert(kLengthCodeLongRun == kLengthCodeBias, "the codes above the runs are lengths");
static_assert(kMaxBlockSymbols == 1u << kBlockSizeBits, "0 in the size field stands for 65536");
