// The envelope scheme: its constants, the 128-bit digest and the keyed
// transform of the 32-byte signature value. One definition for the module,
// which verifies envelopes, and the packer, which seals them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/format.h"

// ---------------------------------------------------------------------------
// Constants. Every word-sized value below is drawn, in the order listed, from
// splitmix64 seeded with the eight ASCII bytes "ZOF-ENV1" read as one
// big-endian number (0x5A4F462D454E5631); each 64-bit output gives its low
// 32-bit half, then its high half. The unit tests draw them again. The round
// counts, shift amounts and field positions are structural choices, argued
// where they stand.

// Draw 0..2: W0..W2 of a fresh digest (W3 starts at all ones, the CRC-32
// start value).
constexpr uint32_t kDigestInit[3] = {0x0F863074u, 0x82CA66A1u, 0x322BC977u};
// Draw 3, low byte: added to W1 after each multiplication, so that W1 never
// sticks at zero.
constexpr uint32_t kDigestAddend = 0x3Au;
// Draw 4..7: registers R12..R15 of the transform.
constexpr uint32_t kRegisterConstants[4] = {0x357FDD7Au, 0x69C57F41u, 0x2314126Eu, 0x8250E5D4u};
// Draw 8, lowest bit forced on: the mask of operation 7, which keeps its last
// factor odd (and so the operation undoable).
constexpr uint32_t kOperation7Mask = 0x4BBB71C7u | 1u;
// Draw 9, forced odd: the base of the control word's odd factor.
constexpr uint32_t kControlFactor = 0x2D8BD54Fu | 1u;
// Draw 10..13, low half first: the selector table.
constexpr uint16_t kSelectorTable[8] = {0xC3FB, 0xFD7F, 0xAB03, 0x3EB8,
                                        0x3184, 0xDEB5, 0x9786, 0x42B3};
// Draw 14 (0xCDCE24FA): bits 8..15 give the base of the control word's CRC
// byte; bits 0..2 the bit forced on in every key byte of the text scrambling.
constexpr uint8_t kControlByte = 0x24;
constexpr uint8_t kKeyBit = 1u << (0xFAu & 7u);

// Rounds of digest_final: each round carries every word into the next, and
// three make every output bit depend on every input bit (the unit tests flip
// each bit); eight leave a wide margin, at a cost paid twice per check.
constexpr int kFinalRounds = 8;
// Shifts that place the round number (0..7, three bits) into the four bytes
// of each round's CRC steps, highest byte first; each a different position.
constexpr int kFinalShifts[4] = {5, 0, 3, 1};

// Rounds of signature_transform: each round rewrites one of the eight value
// registers, and three ops in eight draw on no other register. 48 rounds make
// every output bit depend on every bit of the value and of the text digest
// (the same flip test); 256, over five times that, for a transform run once
// per check.
constexpr int kTransformRounds = 256;

// ---------------------------------------------------------------------------
// The digest: W0..W2 mix, W3 is the CRC-32 register of the same bytes.
struct DigestState {
    uint32_t w[4];
};

void digest_init(DigestState& state);
void digest_update(DigestState& state, uint8_t x);
// Folds count bytes, as digest_update folds them one by one.
void digest_block(DigestState& state, const uint8_t* block, uint32_t count);
// Final rounds, then W3 complemented: on a fresh state W3 becomes the standard
// CRC-32 of the bytes; a second call on a finished state is allowed.
void digest_final(DigestState& state);
// The finished digest: W0..W3, each little-endian.
void digest_bytes(const DigestState& state, uint8_t out[16]);

// Byte order of the value and digest words: little-endian, whatever the host
// (read with the format's get_le32).
void scheme_store32(uint8_t* p, uint32_t v);

// One step of the transform as the control word decides it.
struct TransformStep {
    uint8_t op;  // 0..7
    uint8_t d;   // destination, R0..R7
    uint8_t a;   // sources, R0..R15, never d
    uint8_t b;
};

// Advances control_word by round `round` under the text digest's words and
// cuts the step from it. Depends on nothing but the text digest.
TransformStep transform_schedule(uint32_t& control_word, int round, const uint32_t text_words[4]);

// The sum of the text digest's four words: the control word's start.
uint32_t transform_control_start(const uint32_t text_words[4]);

// Four CRC-32 steps of reg with the bytes of v, lowest byte first.
uint32_t crc32_word(uint32_t reg, uint32_t v);

// The keyed transform of the 32-byte value under a 16-byte text digest; a
// one-to-one mapping of the value for each digest.
void signature_transform(const uint8_t text_digest[16], uint8_t value[32]);

// Scrambles or unscrambles (the same operation) the 76-byte text field with
// the 32-byte value as key stream.
void scramble_text(uint8_t* text, size_t size, const uint8_t value[32]);
