#include "archive/crc32.h"

#include <string.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define CRC32_CLMUL 1
#endif

// Built at start-up into zero-initialised storage: costs no bytes in the file.
uint32_t crc32_table[8][256];
#if CRC32_CLMUL
static bool have_clmul;  // the processor has the carry-less multiply
#endif

void crc32_make_table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32_table[0][i] = c;
    }
    for (int row = 1; row < 8; row++)
        for (int i = 0; i < 256; i++) {
            uint32_t c = crc32_table[row - 1][i];
            crc32_table[row][i] = (c >> 8) ^ crc32_table[0][c & 0xFF];
        }
#if CRC32_CLMUL
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    have_clmul = (ecx & bit_PCLMUL) != 0;
#endif
}

// Slicing by eight: the register and eight input bytes are looked up in eight
// rows at once, so the lookups do not wait on each other. The plain form,
// crc32_step over each byte, gives the same register and is kept for the
// left-over bytes and as the reference the tests compare against.
static uint32_t crc32_slices(uint32_t reg, const uint8_t* in_next, const uint8_t* in_end) {
    while (in_end - in_next >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, in_next, 4);
        memcpy(&hi, in_next + 4, 4);
        lo ^= reg;
        reg = crc32_table[7][lo & 0xFF] ^ crc32_table[6][(lo >> 8) & 0xFF] ^
              crc32_table[5][(lo >> 16) & 0xFF] ^ crc32_table[4][lo >> 24] ^
              crc32_table[3][hi & 0xFF] ^ crc32_table[2][(hi >> 8) & 0xFF] ^
              crc32_table[1][(hi >> 16) & 0xFF] ^ crc32_table[0][hi >> 24];
        in_next += 8;
    }
    while (in_next < in_end) reg = crc32_step(reg, *in_next++);
    return reg;
}

#if CRC32_CLMUL
// Folding with the carry-less multiply, for long blocks. The data is taken as
// one polynomial, bit-reflected like the register, 16 bytes a lane: a lane is
// multiplied forward by x^d and added to the 16 bytes d bits further on. Its
// low half is multiplied by reflect32(x^(d+32) mod P) << 1, its high half by
// reflect32(x^(d-32) mod P) << 1. Four lanes run side by side over 64 bytes a
// pass (d = 512), so that the multiplies do not wait on each other; they are
// then folded into one (d = 128), which takes the rest 16 bytes at a time.
// The register's start value goes into the first four bytes; the last lane,
// congruent to everything before it, is then reduced by the tables from a
// zero register.
__attribute__((target("pclmul"))) static inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(next, _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)));
}

// count: at least 64.
__attribute__((target("pclmul"))) static uint32_t crc32_folded(uint32_t reg, const uint8_t* in_next,
                                                               const uint8_t* in_end) {
    const __m128i k512 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
    const __m128i k128 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    const __m128i* in = reinterpret_cast<const __m128i*>(in_next);
    __m128i a = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
    for (in += 4; in_end - reinterpret_cast<const uint8_t*>(in) >= 64; in += 4) {
        a = fold(a, k512, _mm_loadu_si128(in));
        b = fold(b, k512, _mm_loadu_si128(in + 1));
        c = fold(c, k512, _mm_loadu_si128(in + 2));
        d = fold(d, k512, _mm_loadu_si128(in + 3));
    }
    a = fold(fold(fold(a, k128, b), k128, c), k128, d);
    for (; in_end - reinterpret_cast<const uint8_t*>(in) >= 16; in++) a = fold(a, k128, _mm_loadu_si128(in));
    in_next = reinterpret_cast<const uint8_t*>(in);
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), a);
    return crc32_slices(crc32_slices(0, last, last + 16), in_next, in_end);
}
#endif

uint32_t crc32_block(uint32_t reg, const void* data, size_t count) {
    const uint8_t* in_next = static_cast<const uint8_t*>(data);
#if CRC32_CLMUL
    if (have_clmul && count >= 64) return crc32_folded(reg, in_next, in_next + count);
#endif
    return crc32_slices(reg, in_next, in_next + count);
}

