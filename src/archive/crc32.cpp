#include "archive/crc32.h"

#include <string.h>

// Built at start-up into zero-initialised storage: costs no bytes in the file.
uint32_t crc32_table[8][256];
uint32_t running_crc;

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
}

// Slicing by eight: the register and eight input bytes are looked up in eight
// rows at once, so the lookups do not wait on each other. The plain form,
// crc32_step over each byte, gives the same register and is kept for the
// left-over bytes and as the reference the tests compare against.
uint32_t crc32_block(uint32_t reg, const void* data, size_t count) {
    const uint8_t* in_next = static_cast<const uint8_t*>(data);
    const uint8_t* in_end = in_next + count;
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

void crc32_update(const void* data, uint16_t count) {
    running_crc = crc32_block(running_crc, data, count);
}
