#include "decode/decoder.h"

#include "decode/huffman.h"
#include "decode/output.h"

// Format notes: a block is its 16-bit size (0 for 65536), the length-code
// lengths, the main lengths written in that code, the position lengths,
// then that many main symbols. The position code takes the length code's
// place in aux_lengths and aux_table, so it is read last. Every read here
// refills: bit_buffer holds 56 bits or more afterwards. Gives the size field.
static uint16_t open_block() {
    uint16_t size = (uint16_t)get_bits(kBlockSizeBits);
    read_aux_lengths(kLengthCodeSymbols, kLengthCodeSkipAfter);
    read_main_lengths();
    read_aux_lengths(kPositionSymbols, 0);
    return size;
}

// A match goes in pieces of this many bytes where it can (see decode_data).
constexpr uint32_t kCopyPiece = 16;

// The window goes out whole once it is full, with the indicator at `shown`
// first; writing goes on at its start, and base counts it as gone out.
__attribute__((always_inline)) static inline void flush_window(uint32_t& r, uint32_t& base,
                                                               uint32_t shown) {
    r = 0;
    base += kWindowSize;
    show_progress((int32_t)shown);
    write_output(decoder.window, (uint16_t)kWindowSize);
}

// Format notes: LZ77 over the circular window. A match of length 3..256
// copies from position + 1 bytes behind the write position, forwards, so a
// source that overlaps the bytes being written repeats them. Decoding stops
// on the produced count alone: a match counts in full as soon as its length
// is known, and no further block header is read once the count is reached.
// The window goes out whole whenever it fills, with the indicator first, and
// the rest at the end.
void decode_data() {
    init_bit_input();
    show_progress(0);
    // The reader's registers in locals for the loop (bit_input.h, load_bits).
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;
    load_bits(bits, count, next);
    uint8_t* const window = decoder.window;
    const uint16_t* const main_table = decoder.main_table;
    const int32_t size = reader.entry.original_size;
    uint16_t block_left = 0;  // main symbols left in the block; 0 opens the next
    // The produced count is base + r: base counts the windows gone out.
    uint32_t base = 0;
    uint32_t r = 0;
    while ((int32_t)(base + r) < size) {
        if (block_left == 0) {
            save_bits(bits, count, next);
            block_left = open_block();
            load_bits(bits, count, next);
        }
        block_left--;
        // A refill tops up to 56 bits: a main symbol (16 bits at most), then
        // a match's position class (16) and the class's extra bits (15). The
        // table slot is read before it, from the 12 bits or more that are
        // there already (see the top-up after a match); a refill only adds
        // bits below them, so the table load does not wait for the refill's.
        // A longer code walks the tree on the bits after the refill.
        uint32_t e = main_table[bits >> (64 - kMainTableBits)];
        refill_copy(bits, count, next);
        uint32_t c = take_entry(e, bits, count, kMainTableBits, decoder.main_lengths, kMainSymbols);
        if (c < kLiteralSymbols) {
            window[r++] = (uint8_t)c;
            if (r == kWindowSize) flush_window(r, base, base + kWindowSize);
            continue;
        }
        uint32_t length = c - kMatchSymbolBias;
        // Format notes: class 0 is position 0, class j >= 1 is 2^(j - 1)
        // plus j - 1 extra bits. Classes 15 and 16 reach past the window,
        // which no stream sent for it does: the match source must stay
        // inside the window.
        uint32_t j = take_symbol(bits, count, decoder.aux_table, kAuxTableBits, decoder.aux_lengths,
                                 kPositionSymbols);
        // A 1 bit in front of the bits that follow the code, the top j bits
        // of that: 0 for class 0, else 2^(j - 1) plus j - 1 extra bits.
        uint32_t p = (uint32_t)((((bits >> 1) | 1ull << 63) >> (63 - j)) >> 1);
        uint32_t extra = j - (j != 0);
        bits <<= extra;
        count -= extra;
        if (p >= kWindowSize) bad_file_data();
        // 56 - 16 - 31 = 9 bits may be left: fewer than the next table slot
        // needs, which is rare.
        if (count < kMainTableBits) refill_copy(bits, count, next);
        uint32_t distance = p + 1;
        uint32_t src = r >= distance ? r - distance : r - distance + kWindowSize;
        uint8_t* out = window + r;
        const uint8_t* in = window + src;
        if (src + length + kCopyPiece <= kWindowSize && r + length + kCopyPiece <= kWindowSize &&
            (out - in >= kCopyPiece || in > out)) {
            // Neither range wraps, nor reaches the window's end, and the
            // source lies a piece or more behind the destination or anywhere
            // ahead of it: then every piece is read whole before the piece
            // that follows it is written, and what a piece reads behind the
            // destination was written already, as with one byte at a time.
            // The last piece may run up to 15 bytes past the match; those
            // bytes are the oldest of the window, which a later match may
            // still read, so they are put back afterwards.
            uint8_t kept[kCopyPiece];
            memcpy(kept, out + length, kCopyPiece);
            uint32_t k = 0;
            do {
                uint8_t piece[kCopyPiece];  // a source ahead may overlap the piece
                memcpy(piece, in + k, kCopyPiece);
                memcpy(out + k, piece, kCopyPiece);
                k += kCopyPiece;
            } while (k < length);
            memcpy(out + length, kept, kCopyPiece);
            r += length;
            continue;
        }
        // The indicator counts the whole match, also when the window fills
        // in its middle.
        uint32_t produced = base + r + length;
        while (length--) {
            window[r++] = window[src++];
            if (src == kWindowSize) src = 0;
            if (r == kWindowSize) flush_window(r, base, produced);
        }
    }
    // The reader stands 16 bits or more ahead of the last bit taken, as the
    // end of the entry expects.
    save_bits(bits, count, next);
    fill_bits(0);
    if (r != 0) write_output(window, (uint16_t)r);
    end_bit_input();
}
