// The transform run backwards: only the sealer needs it, so it sits apart
// from the forward transform and the module never links it.
#include "pack/scheme_inverse.h"

#include "archive/crc32.h"
#include "envelope/scheme.h"

namespace {

uint32_t rotr32(uint32_t v, unsigned n) {
    n &= 31;
    return (v >> n) | (v << ((32 - n) & 31));
}

// The inverse of an odd number modulo 2^32: each Newton step doubles the
// correct low bits, from the 3 that m itself gives (m * m = 1 mod 8).
uint32_t odd_inverse(uint32_t m) {
    uint32_t x = m;
    for (int i = 0; i < 5; i++) x *= 2u - m * x;
    return x;
}

// The top byte of the CRC table's entries is a permutation of 0..255, so it
// names the index that a CRC step looked up.
struct TopByteIndex {
    uint8_t index[256];
    TopByteIndex() {
        for (int i = 0; i < 256; i++) index[crc32_table[0][i] >> 24] = (uint8_t)i;
    }
};

// Undoes reg' = (reg >> 8) ^ table[(reg ^ byte) & 0xFF]: the top byte of reg'
// comes from the table entry alone, which gives the index, and with it the
// upper 24 bits of reg and its low byte.
uint32_t crc32_unstep(const TopByteIndex& top, uint32_t reg, uint8_t byte) {
    uint8_t index = top.index[reg >> 24];
    uint32_t upper = (reg ^ crc32_table[0][index]) << 8;
    return upper | (uint8_t)(index ^ byte);
}

uint32_t crc32_unword(const TopByteIndex& top, uint32_t reg, uint32_t v) {
    for (int i = 3; i >= 0; i--) reg = crc32_unstep(top, reg, (uint8_t)(v >> (8 * i)));
    return reg;
}

}  // namespace

void signature_transform_inverse(const uint8_t text_digest[16], uint8_t value[32]) {
    const TopByteIndex top;
    uint32_t r[16];
    for (int i = 0; i < 8; i++) r[i] = get_le32(value + 4 * i);
    for (int i = 0; i < 4; i++) {
        r[8 + i] = get_le32(text_digest + 4 * i);
        r[12 + i] = kRegisterConstants[i];
    }
    // The steps depend on the text digest alone: work them out forwards, then
    // undo them last to first.
    TransformStep steps[kTransformRounds];
    uint32_t cw = transform_control_start(r + 8);
    for (int round = 0; round < kTransformRounds; round++)
        steps[round] = transform_schedule(cw, round, r + 8);
    for (int round = kTransformRounds - 1; round >= 0; round--) {
        const TransformStep& s = steps[round];
        uint32_t& x = r[s.d];
        uint32_t ra = r[s.a], rb = r[s.b];
        uint32_t small = (uint32_t)s.a << 4 | s.b;
        switch (s.op) {
        case 0: x -= ra - rb; break;
        case 1: x *= odd_inverse((ra ^ rb) | 1u); break;
        case 2: x = rotr32(x, (unsigned)s.a << 1 | (s.b & 1u)); break;
        case 3: x = crc32_unword(top, x ^ rb, ra); break;
        case 4: x = crc32_unword(top, x, ra ^ rb); break;
        case 5: x -= small; break;
        case 6: x += small; break;
        default:
            x = (x * odd_inverse((ra & rb) | kOperation7Mask) - r[8 + ((s.a ^ s.b) & 7)]) *
                odd_inverse(2u * ra + 1u);
            break;
        }
    }
    for (int i = 0; i < 8; i++) scheme_store32(value + 4 * i, r[i]);
}
