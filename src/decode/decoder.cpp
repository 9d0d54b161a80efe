#include "decode/decoder.h"

#include "decode/huffman.h"
#include "decode/output.h"

static uint16_t block_left;  // main symbols left in the block; 0 opens the next

// Format notes: a block is its 16-bit size (0 for 65536), the length-code
// lengths, the main lengths written in that code, the position lengths,
// then that many main symbols. The position code takes the length code's
// place in aux_lengths and aux_table, so it is read last. Needs the bits of
// one main symbol in bit_buffer; a block header refills on its own.
__attribute__((always_inline)) static inline uint32_t decode_main_symbol() {
    if (block_left == 0) {
        block_left = (uint16_t)get_bits(kBlockSizeBits);
        read_aux_lengths(kLengthCodeSymbols, kLengthCodeSkipAfter);
        read_main_lengths();
        read_aux_lengths(kPositionSymbols, 0);
    }
    block_left--;
    return lookup_symbol(main_table, kMainTableBits, main_lengths, kMainSymbols);
}

// Format notes: class 0 is position 0, class c >= 1 is 2^(c - 1) plus c - 1
// extra bits. Classes 15 and 16 reach past the window, which no stream
// sent for it does: the match source must stay inside the window.
__attribute__((always_inline)) static inline uint32_t decode_position() {
    uint32_t j = lookup_symbol(aux_table, kAuxTableBits, aux_lengths, kPositionSymbols);
    if (j == 0) return 0;
    uint32_t p = (1u << (j - 1)) + peek_bits((int)j - 1);
    drop_bits((int)j - 1);
    if (p >= kWindowSize) bad_file_data();
    return p;
}

static void flush_window(uint32_t produced) {
    show_progress((int32_t)produced);
    write_output(window, (uint16_t)kWindowSize);
}

// Format notes: LZ77 over the circular window. A match of length 3..256
// copies from position + 1 bytes behind the write position, forwards, so a
// source that overlaps the bytes being written repeats them. Decoding stops
// on the produced count alone: a match counts in full as soon as its length
// is known, and no further block header is read once the count is reached.
// The window goes out whole whenever it fills, with the indicator first, and
// the rest at the end.
void decode_data() {
    block_left = 0;
    init_bit_input();
    show_progress(0);
    uint32_t produced = 0;
    uint32_t r = 0;
    while ((int32_t)produced < entry_header.original_size) {
        // One refill covers a main symbol (16 bits), a position class (16)
        // and its extra bits (15).
        refill_bits();
        uint32_t c = decode_main_symbol();
        if (c < kLiteralSymbols) {
            window[r++] = (uint8_t)c;
            produced++;
            if (r == kWindowSize) {
                r = 0;
                flush_window(produced);
            }
            continue;
        }
        uint32_t length = c - kMatchSymbolBias;
        produced += length;
        uint32_t distance = decode_position() + 1;
        uint32_t src = r >= distance ? r - distance : r - distance + kWindowSize;
        if (src + length <= kWindowSize && r + length <= kWindowSize) {
            // Neither range wraps. A source 8 or more bytes behind or ahead of
            // the destination never shares an 8-byte piece with it, so the
            // pieces are copied without overlap; a nearer one (a short
            // repeated pattern, or a distance just under the window size)
            // goes byte by byte. The plain loop below gives the same bytes.
            uint8_t* out = window + r;
            const uint8_t* in = window + src;
            r += length;
            if (out - in >= 8 || in - out >= 8)
                for (; length >= 8; length -= 8, out += 8, in += 8) memcpy(out, in, 8);
            while (length--) *out++ = *in++;
            if (r == kWindowSize) {
                r = 0;
                flush_window(produced);
            }
            continue;
        }
        while (length--) {
            window[r++] = window[src++];
            if (src == kWindowSize) src = 0;
            if (r == kWindowSize) {
                r = 0;
                flush_window(produced);
            }
        }
    }
    if (r != 0) write_output(window, (uint16_t)r);
    end_bit_input();
}
