#include "envelope/scheme.h"

#include "archive/crc32.h"

void scheme_store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t rotl32(uint32_t v, unsigned n) {
    n &= 31;
    return (v << n) | (v >> ((32 - n) & 31));
}

static uint16_t rotl16(uint16_t v, unsigned n) {
    n &= 15;
    return (uint16_t)((v << n) | (v >> ((16 - n) & 15)));
}

void digest_init(DigestState& s) {
    for (int i = 0; i < 3; i++) s.w[i] = kDigestInit[i];
    s.w[3] = 0xFFFFFFFFu;
}

// Format notes: x is the byte folded in; the steps run in this order, each on
// the words as the previous steps left them. W3 is the plain CRC-32 register.
// Inlined into digest_update and into the file loop, where the words stay in
// registers: every byte of the file goes through here, each step waiting on
// the one before.
__attribute__((always_inline)) static inline void digest_step(uint32_t& w0, uint32_t& w1,
                                                              uint32_t& w2, uint32_t& w3,
                                                              uint8_t x) {
    w3 = crc32_step(w3, x);
    w0 = crc32_step(w0 ^ w1, (uint8_t)(x ^ w2));
    w1 = w1 * ((w0 | (uint32_t)x << 8) | 1u) + kDigestAddend;
    w2 += w0;
    uint32_t t = crc32_step(w1, (uint8_t)w0) + w2;
    // The bit mix: the upper half rotated left by n, one bit passed each way
    // between the halves, then the lower half rotated right by n.
    unsigned n = x & 15;
    uint16_t hi = rotl16((uint16_t)(t >> 16), n);
    uint16_t lo = (uint16_t)t;
    uint16_t hi2 = (uint16_t)(hi << 1 | (lo & 1));
    uint16_t lo2 = (uint16_t)(lo >> 1 | (hi & 0x8000));
    w2 = (uint32_t)hi2 << 16 | rotl16(lo2, 16 - n);  // right by n
}

void digest_update(DigestState& s, uint8_t x) {
    digest_step(s.w[0], s.w[1], s.w[2], s.w[3], x);
}

// Flattened so that the CRC steps are inlined too; a build for size would
// call them, three times a byte.
__attribute__((flatten)) void digest_block(DigestState& s, const uint8_t* block, uint32_t count) {
    uint32_t w0 = s.w[0], w1 = s.w[1], w2 = s.w[2], w3 = s.w[3];
    for (const uint8_t* end = block + count; block != end; block++)
        digest_step(w0, w1, w2, w3, *block);
    s.w[0] = w0;
    s.w[1] = w1;
    s.w[2] = w2;
    s.w[3] = w3;
}

// The four CRC steps of a final round: the bytes of v from the highest to the
// lowest, each with the round number placed into it.
static uint32_t final_steps(uint32_t reg, uint32_t v, int round) {
    for (int i = 0; i < 4; i++)
        reg = crc32_step(reg, (uint8_t)((v >> (24 - 8 * i)) | round << kFinalShifts[i]));
    return reg;
}

void digest_final(DigestState& s) {
    for (int round = 0; round < kFinalRounds; round++) {
        s.w[0] = final_steps(s.w[0], s.w[1], round);
        s.w[1] = final_steps(s.w[1], s.w[2], round);
        s.w[2] = final_steps(s.w[2], s.w[0] + s.w[1], round);
    }
    s.w[3] = ~s.w[3];
}

void digest_bytes(const DigestState& s, uint8_t out[16]) {
    for (int i = 0; i < 4; i++) scheme_store32(out + 4 * i, s.w[i]);
}

uint32_t crc32_word(uint32_t reg, uint32_t v) {
    for (int i = 0; i < 4; i++) reg = crc32_step(reg, (uint8_t)(v >> (8 * i)));
    return reg;
}

uint32_t transform_control_start(const uint32_t t[4]) { return t[0] + t[1] + t[2] + t[3]; }

// The control word of round r: rotated right by (7r + 3) mod 32, multiplied
// by an odd factor that moves on by 2 each round, mixed with text digest word
// r mod 4 shifted right by (r / 4) mod 16 and with word (r + 1 + r / 4) mod 4
// shifted left by (5r + 1) mod 16, then one CRC step with byte r + 0x24.
// Fields: op in bits 29..31, d in 8..10, a in 12..15, b in 20..23; a is
// XORed with bits 4..7 of selector entry op, b with bits 12..15 of entry d.
TransformStep transform_schedule(uint32_t& cw, int r, const uint32_t t[4]) {
    cw = rotl32(cw, 32 - ((7 * r + 3) & 31));
    cw *= kControlFactor + 2u * (uint32_t)r;
    cw ^= (t[r & 3] >> ((r >> 2) & 15)) ^ (t[(r + 1 + (r >> 2)) & 3] << ((5 * r + 1) & 15));
    cw = crc32_step(cw, (uint8_t)(r + kControlByte));
    TransformStep step;
    step.op = (uint8_t)(cw >> 29);
    step.d = (uint8_t)((cw >> 8) & 7);
    uint8_t a = (uint8_t)(((cw >> 12) ^ (kSelectorTable[step.op] >> 4)) & 15);
    uint8_t b = (uint8_t)(((cw >> 20) ^ (kSelectorTable[step.d] >> 12)) & 15);
    if (a == step.d) a = (a + 1) & 15;
    if (b == step.d) b = (b + 1) & 15;
    step.a = a;
    step.b = b;
    return step;
}

// Format notes: R0..R7 hold the value, R8..R11 the text digest, R12..R15 the
// scheme's constants; only R[d] changes, and never from itself, so each step
// can be undone (the sealer's inverse runs them backwards).
void signature_transform(const uint8_t text_digest[16], uint8_t value[32]) {
    uint32_t r[16];
    for (int i = 0; i < 8; i++) r[i] = get_le32(value + 4 * i);
    for (int i = 0; i < 4; i++) {
        r[8 + i] = get_le32(text_digest + 4 * i);
        r[12 + i] = kRegisterConstants[i];
    }
    uint32_t cw = transform_control_start(r + 8);
    for (int round = 0; round < kTransformRounds; round++) {
        TransformStep s = transform_schedule(cw, round, r + 8);
        uint32_t& x = r[s.d];
        uint32_t ra = r[s.a], rb = r[s.b];
        uint32_t small = (uint32_t)s.a << 4 | s.b;
        switch (s.op) {
        case 0: x += ra - rb; break;
        case 1: x *= (ra ^ rb) | 1u; break;
        case 2: x = rotl32(x, (unsigned)s.a << 1 | (s.b & 1u)); break;
        case 3: x = crc32_word(x, ra) ^ rb; break;
        case 4: x = crc32_word(x, ra ^ rb); break;
        case 5: x += small; break;
        case 6: x -= small; break;
        default:
            x = (x * (2u * ra + 1u) + r[8 + ((s.a ^ s.b) & 7)]) * ((ra & rb) | kOperation7Mask);
            break;
        }
    }
    for (int i = 0; i < 8; i++) scheme_store32(value + 4 * i, r[i]);
}

void scramble_text(uint8_t* text, size_t size, const uint8_t value[32]) {
    for (size_t i = 0; i < size; i++) text[i] ^= (uint8_t)(value[i & 31] | kKeyBit);
}
