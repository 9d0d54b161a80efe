#include "decode/huffman.h"

#include "archive/reader.h"
#include "decode/output.h"
#include "run/console.h"

void bad_file_data() {
    if (reader.entry.garbled) delay_seconds(5);
    fatal_error("Bad file data");
}

// A block's tables are built at every block start, and the entries of small
// files are one short block each: so the slots are written eight at a time
// (a short code's run of slots is a power of two, aligned to its size), and
// the lengths are read eight at a time past unused symbols.
typedef uint16_t Slots __attribute__((vector_size(16), aligned(2), may_alias));
typedef uint64_t Eight __attribute__((aligned(1), may_alias));

// The symbols with a code, in symbol order, and the count of each length.
static uint32_t used_symbols(uint32_t symbol_count, const uint8_t* lengths, uint32_t* count,
                             uint16_t* used) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < symbol_count; s++) {
        if (s + 8 <= symbol_count && *(const Eight*)(lengths + s) == 0) {
            s += 7;
            continue;
        }
        if (lengths[s] == 0) continue;
        count[lengths[s]]++;
        used[n++] = (uint16_t)s;
    }
    return n;
}

// Format notes: codes are canonical. Symbols get consecutive codes of their
// length in symbol order, shorter lengths first; the lengths must fill the
// code space exactly. The code space is counted in 32 bits: a 16-bit count
// wraps for lengths that overfill it by whole multiples (e.g. four of length
// 1), which would give overlapping codes and could run the tree past its
// nodes. Lengths that are all 0 give no codes and leave the table's symbols
// as they were, with length 0 (the lengths array now says 0 for each): a
// stream that then reads it is damaged and gets wrong data, not a crash.
void build_table(uint32_t symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table) {
    uint32_t count[kMaxCodeLength + 1] = {};
    uint32_t start[kMaxCodeLength + 2];
    uint16_t used[kMainSymbols];
    uint32_t used_count = used_symbols(symbol_count, lengths, count, used);
    uint32_t table_size = 1u << table_bits;
    start[1] = 0;
    for (int len = 1; len <= kMaxCodeLength; len++)
        start[len + 1] = start[len] + (count[len] << (kMaxCodeLength - len));
    if (start[kMaxCodeLength + 1] == 0) {
        for (uint32_t i = 0; i < table_size; i += 8) *(Slots*)&table[i] &= (uint16_t)~kEntryLengthMask;
        return;
    }
    if (start[kMaxCodeLength + 1] != 1u << kMaxCodeLength) bad_file_data();

    int jut = kMaxCodeLength - table_bits;
    // Slots that only longer codes reach get their tree below.
    for (uint32_t i = start[table_bits + 1] >> jut; i < table_size; i++) table[i] = 0;
    uint32_t next_node = symbol_count;
    for (uint32_t u = 0; u < used_count; u++) {
        uint32_t s = used[u];
        int len = lengths[s];
        uint32_t code = start[len];
        start[len] += 1u << (kMaxCodeLength - len);
        if (len <= table_bits) {
            uint16_t e = (uint16_t)(s << kEntryShift | len);
            uint32_t i = code >> jut, end = start[len] >> jut;
            if ((end - i) % 8 == 0)
                for (; i < end; i += 8) *(Slots*)&table[i] = (Slots){} + e;
            for (; i < end; i++) table[i] = e;
            continue;
        }
        uint16_t* entry = &table[code >> jut];
        int shift = kEntryShift;  // the table slot holds its node as an entry
        for (int bit = jut - 1; bit >= kMaxCodeLength - len; bit--) {
            if (*entry == 0) {
                decoder.tree_left[next_node] = decoder.tree_right[next_node] = 0;
                *entry = (uint16_t)(next_node++ << shift);
            }
            uint32_t node = *entry >> shift;
            shift = 0;
            entry = (code >> bit) & 1 ? &decoder.tree_right[node] : &decoder.tree_left[node];
        }
        *entry = (uint16_t)s;
    }
}

// A code never runs past 16 bits; a walk that would (a table left from
// another alphabet, or the constant form naming a node) is damaged data,
// not an endless loop.
uint32_t walk_tree(uint32_t j, uint64_t bits, int table_bits, uint32_t symbol_count,
                   const uint8_t* lengths) {
    for (int bit = 63 - table_bits; j >= symbol_count; bit--) {
        if (bit < 64 - kMaxCodeLength) bad_file_data();
        j = (bits >> bit) & 1 ? decoder.tree_right[j] : decoder.tree_left[j];
    }
    return j << kEntryShift | lengths[j];
}

// The count n of lengths sent, after clearing every length. n = 0 is the
// constant form: a symbol of the same width follows, which every lookup
// then returns without taking bits, and no lengths are sent.
static uint32_t read_length_count(int count_bits, uint32_t symbol_count, uint8_t* lengths,
                                  uint32_t lengths_size, uint16_t* table, uint32_t table_size) {
    uint32_t n = get_bits(count_bits);
    memset(lengths, 0, lengths_size);
    if (n == 0) {
        uint16_t c = (uint16_t)(get_bits(count_bits) << kEntryShift);
        for (uint32_t i = 0; i < table_size; i++) table[i] = c;
    }
    if (n > symbol_count) bad_file_data();
    return n;
}

// Format notes: a 5-bit count n, then n lengths of 3 bits each; 7 goes on
// with a run of 1 bits, each adding 1, ended by a 0 bit. For the
// length-code alphabet a 2-bit count of further zero lengths follows the
// third length.
void read_aux_lengths(uint32_t count, uint32_t special_index) {
    uint8_t* aux_lengths = decoder.aux_lengths;
    uint16_t* aux_table = decoder.aux_table;
    uint32_t n = read_length_count(kAuxCountBits, count, aux_lengths, sizeof decoder.aux_lengths,
                                   aux_table, 1 << kAuxTableBits);
    for (uint32_t i = 0; i < n;) {
        uint32_t c = peek_bits(kAuxLengthBits);
        if (c == kAuxLengthEscape)
            while (c <= kMaxCodeLength && (decoder.in.bits >> (67 - c)) & 1) c++;
        if (c > kMaxCodeLength) bad_file_data();
        fill_bits(c < kAuxLengthEscape ? kAuxLengthBits : kAuxLengthBits + ((int)c - kAuxLengthEscape) + 1);
        aux_lengths[i++] = (uint8_t)c;
        if (i == special_index) i += get_bits(kLengthCodeSkipBits);
    }
    build_table(count, aux_lengths, kAuxTableBits, aux_table);
}

// Format notes: a 9-bit count n, then n lengths in the length-code
// alphabet: 0 one zero length, 1 a 4-bit count + 3 of them, 2 a 9-bit
// count + 20; 3..18 the lengths 1..16. A run may go past n but not past the
// alphabet.
void read_main_lengths() {
    uint8_t* main_lengths = decoder.main_lengths;
    uint32_t n = read_length_count(kMainCountBits, kMainSymbols, main_lengths, sizeof decoder.main_lengths,
                                   decoder.main_table, 1 << kMainTableBits);
    for (uint32_t i = 0; i < n;) {
        fill_bits(0);
        uint32_t c = lookup_symbol(decoder.aux_table, kAuxTableBits, decoder.aux_lengths, kLengthCodeSymbols);
        if (c > kLengthCodeBias) {
            main_lengths[i++] = (uint8_t)(c - kLengthCodeBias);
            continue;
        }
        if (c == kLengthCodeZero)
            i += 1;
        else if (c == kLengthCodeShortRun)
            i += get_bits(kShortZeroRunBits) + kShortZeroRunBase;
        else
            i += get_bits(kLongZeroRunBits) + kLongZeroRunBase;
        if (i > kMainSymbols) bad_file_data();
    }
    build_table(kMainSymbols, main_lengths, kMainTableBits, decoder.main_table);
}
