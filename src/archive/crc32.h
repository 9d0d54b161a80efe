// CRC-32/ISO-HDLC (reflected, polynomial 0xEDB88320).
#pragma once
#include <stddef.h>
#include <stdint.h>

// crc32_table[0] is the classic byte table; rows 1..7 extend it for the
// eight-bytes-a-pass loop (row k folds a byte that stands k places further on).
extern uint32_t crc32_table[8][256];

void crc32_make_table();

// Folds count bytes into the register reg and returns the new register; no
// start value or final complement is applied.
uint32_t crc32_block(uint32_t reg, const void* data, size_t count);

// The reference form: one byte, one table lookup.
inline uint32_t crc32_step(uint32_t reg, uint8_t byte) {
    return (reg >> 8) ^ crc32_table[0][(reg ^ byte) & 0xFF];
}

// The CRC-32 of count bytes: the register started at all ones, folded, and
// complemented.
inline uint32_t crc32_of_block(const void* data, size_t count) {
    return crc32_block(0xFFFFFFFFu, data, count) ^ 0xFFFFFFFFu;
}
