// The compressed stream of methods 1 to 3 as the packer writes it: the
// symbols of a block and their position classes. The stream's constants are
// the decoder's own (format/stream.h).
#pragma once
#include <cstdint>

#include "format/stream.h"

namespace zof {

static_assert(kMaxDistance - 1 < (1u << 15), "window positions stay in classes 0..15");

// One symbol of a block: a literal byte, or a match of length main - 253 at
// distance (1..kMaxDistance; 0 for a literal).
struct LzSymbol {
    uint16_t main;
    uint16_t distance;
};

inline LzSymbol literal_symbol(uint8_t byte) { return {byte, 0}; }
inline LzSymbol match_symbol(uint32_t length, uint32_t distance) {
    return {static_cast<uint16_t>(length + kMatchSymbolBias), static_cast<uint16_t>(distance)};
}

// The class of a position (distance - 1): 0 and 1 stand for themselves, class
// c from 2 up covers 2^(c-1) .. 2^c - 1 with c - 1 extra bits.
inline int position_class(uint32_t position) {
    return position < 2 ? static_cast<int>(position) : 32 - __builtin_clz(position);
}
inline int position_extra_bits(int cls) { return cls < 2 ? 0 : cls - 1; }

}  // namespace zof
