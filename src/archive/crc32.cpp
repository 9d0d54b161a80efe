#include "archive/crc32.h"

#include <string.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define CRC32_CLMUL 1
#endif

// Built at start-up into zero-initialised storage: costs no bytes in the file.
uint32_t crc32_table[8][256];
uint32_t running_crc;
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
// one polynomial, bit-reflected like the register, 16 bytes at a time: the
// lane so far is multiplied forward by x^128 and the next 16 bytes are added.
// The lane's low half is multiplied by reflect32(x^160 mod P) << 1, its high
// half by reflect32(x^96 mod P) << 1. The register's start value goes into the
// first four bytes; the last lane, congruent to everything before it, is then
// reduced by the tables from a zero register. One lane is bound by the
// multiply's latency, yet runs several times faster than the tables; more
// lanes side by side would buy little more here for their code.
// count: at least 16.
__attribute__((target("pclmul"))) static uint32_t crc32_folded(uint32_t reg, const uint8_t* in_next,
                                                               const uint8_t* in_end) {
    const __m128i k128 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    __m128i lane = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in_next)),
                                 _mm_cvtsi32_si128(static_cast<int>(reg)));
    for (in_next += 16; in_end - in_next >= 16; in_next += 16)
        lane = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in_next)),
                             _mm_xor_si128(_mm_clmulepi64_si128(lane, k128, 0x00),
                                           _mm_clmulepi64_si128(lane, k128, 0x11)));
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), lane);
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

void crc32_update(const void* data, uint16_t count) {
    running_crc = crc32_block(running_crc, data, count);
}
