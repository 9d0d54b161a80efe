// Writing compressed streams field by field, for tests: canonical codes from
// code lengths, the three code-length forms of a block header, literals and
// matches. Nothing here chooses anything; every test says what it writes.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "format/stream.h"
#include "pack/archive_writer.h"
#include "support/bit_writer.h"

namespace streams {

using vtest::BitWriter;
using Lengths = std::vector<uint8_t>;

// Canonical codes: consecutive codes of one length in symbol order, shorter
// lengths first.
struct Code {
    Lengths lengths;
    std::vector<uint32_t> codes;

    explicit Code(Lengths l) : lengths(std::move(l)), codes(lengths.size()) {
        uint32_t next = 0;
        for (int len = 1; len <= kMaxCodeLength; len++) {
            for (size_t s = 0; s < lengths.size(); s++)
                if (lengths[s] == len) codes[s] = next++;
            next <<= 1;
        }
    }
    void put(BitWriter& w, int symbol) const {
        assert(symbol < (int)lengths.size() && lengths[symbol] != 0);
        w.put(codes[symbol], lengths[symbol]);
    }
};

// Lengths for symbols 0..count-1 from (symbol, length) pairs; the rest 0.
inline Lengths lengths_of(size_t count, const std::vector<std::pair<int, int>>& pairs) {
    Lengths l(count, 0);
    for (auto [s, len] : pairs) l[s] = (uint8_t)len;
    return l;
}

// One small-alphabet length: 3 bits, and from 7 up a run of len - 7 one
// bits ended by a zero bit.
inline void put_aux_length(BitWriter& w, int len) {
    if (len < kAuxLengthEscape) {
        w.put(len, kAuxLengthBits);
        return;
    }
    w.put(kAuxLengthEscape, kAuxLengthBits).repeat(1, len - kAuxLengthEscape).put(0, 1);
}

// Count and lengths of a small alphabet; with zero_run_after_third (the
// length-code alphabet) the 2-bit count of the zero lengths that follow
// the third, which are then not written one by one.
inline void put_aux_lengths(BitWriter& w, const Lengths& lengths, bool zero_run_after_third) {
    w.put((uint32_t)lengths.size(), kAuxCountBits);
    for (size_t i = 0; i < lengths.size();) {
        put_aux_length(w, lengths[i++]);
        if (zero_run_after_third && i == (size_t)kLengthCodeSkipAfter) {
            size_t run = 0;
            while (run < 3 && i + run < lengths.size() && lengths[i + run] == 0) run++;
            w.put((uint32_t)run, kLengthCodeSkipBits);
            i += run;
        }
    }
}

// The constant form of a small alphabet: count 0, then the symbol.
inline void put_aux_constant(BitWriter& w, int symbol) {
    w.put(0, kAuxCountBits).put(symbol, kAuxCountBits);
}

// The constant form of the main alphabet.
inline void put_main_constant(BitWriter& w, int symbol) {
    w.put(0, kMainCountBits).put(symbol, kMainCountBits);
}

// A length code with every one of its 19 symbols, so that any main
// lengths can be written: 13 codes of 4 bits and 6 of 5 bits.
inline Code full_length_code() {
    Lengths l(kLengthCodeSymbols, 4);
    for (int s = 13; s < kLengthCodeSymbols; s++) l[s] = 5;
    return Code(l);
}

// One item of the main lengths in the length code: its symbol and the
// extra bits behind it.
struct LengthItem {
    int symbol;
    uint32_t extra;
    int extra_bits;
};

// Main lengths as length-code items: runs of zero lengths as symbol 2
// (20..531), 1 (3..18) or 0 (one), every other length as length + 2.
inline std::vector<LengthItem> main_length_items(const Lengths& lengths) {
    std::vector<LengthItem> items;
    for (size_t i = 0; i < lengths.size();) {
        if (lengths[i] != 0) {
            items.push_back({lengths[i++] + kLengthCodeBias, 0, 0});
            continue;
        }
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0) run++;
        if (run >= (size_t)kLongZeroRunBase) {
            run = std::min<size_t>(run, kLongZeroRunBase + 511);
            items.push_back({2, (uint32_t)(run - kLongZeroRunBase), kLongZeroRunBits});
        } else if (run >= (size_t)kShortZeroRunBase) {
            run = std::min<size_t>(run, kShortZeroRunBase + 15);
            items.push_back({1, (uint32_t)(run - kShortZeroRunBase), kShortZeroRunBits});
        } else {
            run = 1;
            items.push_back({0, 0, 0});
        }
        i += run;
    }
    return items;
}

// Count and main lengths in the length code.
inline void put_main_lengths(BitWriter& w, const Lengths& lengths, const Code& length_code) {
    w.put((uint32_t)lengths.size(), kMainCountBits);
    for (const LengthItem& item : main_length_items(lengths)) {
        length_code.put(w, item.symbol);
        w.put(item.extra, item.extra_bits);
    }
}

// A block header in the usual forms: size, the full length code, main and
// position lengths.
inline void put_block_header(BitWriter& w, uint16_t size_field, const Code& main,
                             const Code& position) {
    Code length_code = full_length_code();
    w.put(size_field, kBlockSizeBits);
    put_aux_lengths(w, length_code.lengths, true);
    put_main_lengths(w, main.lengths, length_code);
    put_aux_lengths(w, position.lengths, false);
}

// Position class of p: 0 for 0, else 1 + the index of its top bit.
inline int position_class(uint32_t p) {
    int c = 0;
    while (p >> c) c++;
    return c;
}

// A match: its main symbol, its position class, the class's extra bits.
inline void put_match(BitWriter& w, const Code& main, const Code& position, int length,
                      uint32_t p) {
    main.put(w, length + kMatchSymbolBias);
    int c = position_class(p);
    position.put(w, c);
    if (c >= 2) w.put(p - (1u << (c - 1)), c - 1);
}

// The output of a match at the end of out (the window never matters here:
// tests only copy what they produced).
inline void copy_match(std::vector<uint8_t>& out, int length, uint32_t p) {
    assert(p < out.size());
    size_t from = out.size() - p - 1;
    for (int i = 0; i < length; i++) out.push_back(out[from + i]);
}

// A compressed entry (method 1) holding a stream; its original size and CRC
// those of the expected output.
inline zof::Entry compressed_entry(const std::string& name, const std::vector<uint8_t>& stream,
                                   const std::vector<uint8_t>& expected) {
    zof::Entry e = zof::make_stored_entry(name, expected);
    e.header.method = 1;
    e.header.compressed_size = (uint32_t)stream.size();
    e.data = stream;
    return e;
}

}  // namespace streams
