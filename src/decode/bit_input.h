// Bit input of a compressed entry: its bytes, most significant bit first.
#pragma once
#include <stdint.h>
#include <string.h>

// Reader state (one instance, reset for every compressed entry):
//   bit_buffer  the next unread bits of the stream, the first one at bit 63.
//               Only the top bit_count bits count; the bits below them are
//               the leading bits of *in_next (or 0), so a refill may OR
//               them in again.
//   bit_count   valid bits in bit_buffer; 56..63 after refill_bits.
//   in_next     the first byte of in_buf not yet moved into bit_buffer.
//   in_end      the end of the bytes in in_buf: the entry's compressed bytes,
//               then zero bytes past its end, all of them unscrambled.
//   in_fed      stream bytes placed in in_buf so far, those taken before
//               in_buf's current contents included.
//   in_read     bytes read from the archive for this entry so far.
// The DOS reader kept only 16 bits and a spare byte and fetched a byte when
// they ran short; this one reads the archive ahead in blocks and, when the
// entry ends, seeks back to where that reader would have stopped, so that
// the next header is found where it always was.
extern uint64_t bit_buffer;
extern uint32_t bit_count;
extern const uint8_t* in_next;
extern const uint8_t* in_end;

// Takes the next block of bytes into in_buf; keeps the bytes not yet moved
// into bit_buffer.
void fetch_bytes();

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

// Tops bit_buffer up to 56 bits or more: enough for a main symbol, its
// position class and the class's extra bits.
__attribute__((always_inline)) inline void refill_bits() {
    if (in_end - in_next < 8) fetch_bytes();
    refill_from(bit_buffer, bit_count, in_next);
}

// The next n bits (n 0..16) without taking them.
__attribute__((always_inline)) inline uint32_t peek_bits(int n) {
    return (uint32_t)((bit_buffer >> 1) >> (63 - n));
}

// Drops n bits; the caller made sure that they are there.
__attribute__((always_inline)) inline void drop_bits(int n) {
    bit_buffer <<= n;
    bit_count -= n;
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
