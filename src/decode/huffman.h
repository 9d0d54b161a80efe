// Canonical Huffman code tables: a direct table for short codes and an
// overflow tree for the longer ones, and the readers of the code lengths
// sent at the start of every block.
#pragma once
#include <stdint.h>

#include "format/stream.h"
#include "decode/bit_input.h"

// A table slot holds an entry: the symbol (below the alphabet size) or the
// tree node (from the alphabet size up) above kEntryShift bits, the code
// length below them; a node's slot has length 0, and so has every slot of
// the constant form. One load then gives a short code's symbol and the bits
// to drop, where a separate lengths[] load would wait on the symbol. A tree
// entry holds a plain symbol or node; 0 in a node's entry while building
// means "no node yet".
constexpr int kEntryShift = 6;               // x86 masks a 64-bit shift count to 6 bits itself
constexpr uint32_t kEntryLengthMask = (1u << kEntryShift) - 1;
static_assert(kMaxCodeLength <= (int)kEntryLengthMask, "a code length fits below the symbol");
static_assert((2 * kMainSymbols - 1) << kEntryShift <= 0xFFFF, "every node fits in a 16-bit slot");

// The one exit for damaged data: "Bad file data", after a 5-second wait
// for garbled entries.
[[noreturn]] void bad_file_data();

void build_table(uint32_t symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table);
// Follows the tree from node j along the bits of `bits` behind the table
// index; gives the entry of the symbol reached, its length taken from lengths.
uint32_t walk_tree(uint32_t j, uint64_t bits, int table_bits, uint32_t symbol_count,
                   const uint8_t* lengths);

// Takes the code of entry e, read from table's slot for the next bits of a
// reader's state: a node is followed down the tree first, which needs 16
// bits in bits. Gives the symbol. A table of the constant form gives its
// symbol and drops nothing (length 0).
__attribute__((always_inline)) inline uint32_t take_entry(uint32_t e, uint64_t& bits, uint32_t& count,
                                                          int table_bits, const uint8_t* lengths,
                                                          uint32_t symbol_count) {
    if (e >= symbol_count << kEntryShift)
        e = walk_tree(e >> kEntryShift, bits, table_bits, symbol_count, lengths);
    bits <<= e & kEntryLengthMask;
    count -= e & kEntryLengthMask;
    return e >> kEntryShift;
}

// Decodes one symbol from a reader's state and drops its code; needs 16
// bits in bits.
__attribute__((always_inline)) inline uint32_t take_symbol(uint64_t& bits, uint32_t& count,
                                                           const uint16_t* table, int table_bits,
                                                           const uint8_t* lengths,
                                                           uint32_t symbol_count) {
    return take_entry(table[bits >> (64 - table_bits)], bits, count, table_bits, lengths,
                      symbol_count);
}

// The same on the reader itself.
__attribute__((always_inline)) inline uint32_t lookup_symbol(const uint16_t* table, int table_bits,
                                                             const uint8_t* lengths,
                                                             uint32_t symbol_count) {
    return take_symbol(decoder.in.bits, decoder.in.count, table, table_bits, lengths, symbol_count);
}

// special_index: the count of lengths after which a 2-bit zero run follows;
// 0 for none.
void read_aux_lengths(uint32_t count, uint32_t special_index);
void read_main_lengths();
