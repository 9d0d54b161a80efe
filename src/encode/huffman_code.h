// Length-limited canonical Huffman codes as the decoder builds them.
#pragma once
#include <cstdint>

namespace zof {

// Optimal code lengths of at most limit bits for the n frequencies (n at
// most 510), by package-merge. Unused symbols get length 0. With two or more
// used symbols the lengths fill the code space exactly; with fewer, every
// length is 0 (such an alphabet is sent in the constant form). limit is
// raised to what the count of used symbols needs.
void build_code_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths);

// The same in two steps, for several codes of counts in one order: the used
// symbols (used, the count returned) sorted by count, ties by symbol; then
// the lengths for those symbols under any counts that sort alike.
int sort_used_symbols(const uint32_t* freq, int n, int* used);
void build_sorted_code_lengths(const uint32_t* freq, int n, const int* used, int m, int limit, uint8_t* lengths);

// Canonical codes for the lengths: shorter lengths first, symbols in order
// within a length, the first code all zeros. codes[s] holds lengths[s] bits.
void build_canonical_codes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace zof
