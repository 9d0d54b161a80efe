// What the decoder holds: the bit reader, the code tables, the window, and
// the output path's registers. One record for the run, written by this
// folder alone; the folders above read the verdict unpack_entry returns, and
// the tests start it through reset_decoder and begin_entry_data.
#pragma once
#include <stdint.h>

#include "format/stream.h"
#include "platform/stream.h"

// Read-ahead block: big enough that the per-block call costs nothing, small
// enough that the seek back at the end of an entry stays short.
constexpr uint32_t kInputBlock = 4096;
// A refill loads 8 bytes at a time; fewer than that stay behind.
constexpr uint32_t kInputKeep = 8;

constexpr int kMainTableBits = 12;           // main codes up to 12 bits: one table access
constexpr int kAuxTableBits = 8;             // small-alphabet codes up to 8 bits
constexpr int kAuxSymbols = kLengthCodeSymbols;  // the larger of the two small alphabets
// Every node of a complete code over the main alphabet, its leaves included:
// tree nodes are numbered from the alphabet size up, so the small alphabets'
// nodes (below 2 * 19 - 1) never reach the main tree's (from 510).
constexpr int kTreeSize = 2 * kMainSymbols - 1;
static_assert(kPositionSymbols <= kAuxSymbols, "aux_lengths holds both small alphabets");
static_assert(2 * kAuxSymbols - 1 <= kMainSymbols, "small trees stay below the main tree");

// Bit reader (reset for every compressed entry):
//   bits   the next unread bits of the stream, the first one at bit 63.
//          Only the top `count` bits count; the bits below them are the
//          leading bits of *next (or 0), so a refill may OR them in again.
//   count  valid bits in `bits`; 56..63 after refill_bits.
//   next   the first byte of the decoder's in_buf not yet moved into `bits`.
//   end    the end of the bytes in in_buf: the entry's compressed bytes,
//          then zero bytes past its end, all of them unscrambled.
//   fed    stream bytes placed in in_buf so far, those taken before its
//          current contents included.
//   read   bytes read from the archive for this entry so far.
// The DOS reader kept only 16 bits and a spare byte and fetched a byte when
// they ran short; this one reads the archive ahead in blocks and, when the
// entry ends, seeks back to where that reader would have stopped, so that
// the next header is found where it always was.
struct BitReader {
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;
    const uint8_t* end;
    uint64_t fed;
    uint32_t read;
};

// Where an entry's data goes: the output file, a text that takes its first
// text_left bytes (a link's target, shorter than the window), or nowhere (a
// test); its CRC-32 is taken all the same.
struct Sink {
    File* file;
    char* text;
    uint32_t text_left;
};

// The scalars first, then the arrays from the most used on: short offsets
// from the record's address.
struct Decoder {
    uint32_t crc;                            // CRC-32 register of the data produced so far
    int32_t compressed_left;                 // compressed bytes not yet taken from the archive
    int32_t progress_total;                  // denominator of the progress indicator
    int password_cursor;                     // next password character for unscrambling
    Sink sink;
    BitReader in;
    // Canonical code tables of the block being decoded (huffman.h).
    uint8_t main_lengths[kMainSymbols];
    uint8_t aux_lengths[kAuxSymbols];        // the small alphabet in use
    uint16_t aux_table[1 << kAuxTableBits];
    uint16_t tree_left[kTreeSize];
    uint16_t tree_right[kTreeSize];
    uint16_t main_table[1 << kMainTableBits];
    uint8_t window[kWindowSize];             // copy buffer and sliding dictionary
    uint8_t in_buf[kInputBlock + kInputKeep];  // the bit reader's block of input
};
extern Decoder decoder;

// Everything zero: no tables, no input, no sink.
void reset_decoder();
// Starts the data path on the entry in reader.entry, whose data follows in
// reader.file: the CRC register, the unscrambling and the counts.
void begin_entry_data(const Sink& sink);
