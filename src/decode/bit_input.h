// Bit input of a compressed entry: its bytes, most significant bit first,
// through the decoder record's reader (decode/state.h).
#pragma once
#include <stdint.h>
#include <string.h>

#include "decode/state.h"

// Takes the next block of bytes into the reader's buffer, keeping the bytes
// from next on that are not yet moved into its bits; gives the new next.
const uint8_t* fetch_bytes(const uint8_t* next);

// Tops a reader's state up to 56 bits or more from the 8 bytes at next,
// which must be there: whole bytes go in behind the valid bits, and the
// bits of the byte that does not fit whole wait below them.
__attribute__((always_inline)) inline void refill_from(uint64_t& bits, uint32_t& count,
                                                       const uint8_t*& next) {
    uint64_t word;
    memcpy(&word, next, 8);
    bits |= __builtin_bswap64(word) >> count;
    next += (63 - count) >> 3;
    count |= 56;
}

// The same on a copy of the reader's registers; only next takes part in
// taking the next input block.
__attribute__((always_inline)) inline void refill_copy(uint64_t& bits, uint32_t& count,
                                                       const uint8_t*& next) {
    if (decoder.in.end - next < 8) next = fetch_bytes(next);
    refill_from(bits, count, next);
}

// A hot loop keeps the reader's registers in locals, where a store into the
// window cannot alias them: it loads them here, and saves them before every
// call that reads the reader (a block header, the end of the entry).
__attribute__((always_inline)) inline void load_bits(uint64_t& bits, uint32_t& count,
                                                     const uint8_t*& next) {
    bits = decoder.in.bits, count = decoder.in.count, next = decoder.in.next;
}
__attribute__((always_inline)) inline void save_bits(uint64_t bits, uint32_t count,
                                                     const uint8_t* next) {
    decoder.in.bits = bits, decoder.in.count = count, decoder.in.next = next;
}

// Tops the reader up to 56 bits or more: enough for a main symbol, its
// position class and the class's extra bits.
__attribute__((always_inline)) inline void refill_bits() {
    BitReader& in = decoder.in;
    refill_copy(in.bits, in.count, in.next);
}

// The next n bits (n 0..16) without taking them.
__attribute__((always_inline)) inline uint32_t peek_bits(int n) {
    return (uint32_t)((decoder.in.bits >> 1) >> (63 - n));
}

// Drops n bits; the caller made sure that they are there.
__attribute__((always_inline)) inline void drop_bits(int n) {
    decoder.in.bits <<= n;
    decoder.in.count -= n;
}

void init_bit_input();
// Drops n bits (0..16) and refills.
void fill_bits(int n);
// Takes the next n bits (0..16) as a number, the first bit most significant.
uint32_t get_bits(int n);
// Leaves the archive where a reader that runs 16 bits ahead of the last
// consumed bit stands: behind the byte holding that bit plus two more, or at
// the end of the entry's data if that comes first.
void end_bit_input();
