// One block of the stream: its three code descriptions, their exact cost in
// bits, and the writing of the block's header and symbols.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/bit_writer.h"
#include "encode/stream_format.h"

namespace zof {

struct SymbolHistogram {
    uint32_t main[kMainSymbols] = {};
    uint32_t position[kPositionSymbols] = {};

    void add(const LzSymbol& s) {
        main[s.main]++;
        if (s.main >= kLiteralSymbols) position[position_class(s.distance - 1u)]++;
    }
    void add(const LzSymbol* s, size_t n) {
        for (size_t i = 0; i < n; i++) add(s[i]);
    }
};

// Code lengths of a small alphabet as sent: either the constant form (one
// symbol, no bits per use) or lengths 1..16 that fill the code space.
struct SmallCode {
    int count = 0;              // alphabet size: 19 or 17
    bool constant = true;
    int constant_symbol = 0;
    uint8_t lengths[kLengthCodeSymbols] = {};
    uint16_t codes[kLengthCodeSymbols] = {};
};

// One run-coded entry of the main lengths: a length-code symbol and, for the
// two zero-run symbols, the count it carries.
struct LengthToken {
    uint8_t symbol;
    uint16_t extra;
};

// Whether to look for main code lengths cheaper than the optimal ones for the
// counts (a flatter code is cheaper to send, which pays in small blocks) or
// take those.
enum class CodeSearch { kQuick, kThorough };

class BlockCode {
public:
    // The cheapest codes this writer finds for a block with these counts.
    explicit BlockCode(const SymbolHistogram& h, CodeSearch search = CodeSearch::kThorough);

    uint64_t header_bits() const { return header_bits_; }
    // Bits of the symbols counted in h (codes and position extra bits).
    uint64_t symbol_bits(const SymbolHistogram& h) const;

    // Writes the block: size, the three code descriptions, the symbols. The
    // symbols must be those the histogram counted.
    void write(BitWriter& out, const LzSymbol* symbols, size_t n) const;

    // Bits a symbol costs under this code (0 for the constant form's symbol,
    // 0 for symbols without a code).
    const uint8_t* main_lengths() const { return main_lengths_; }
    const uint8_t* position_lengths() const { return position_.lengths; }

private:
    void choose_main_code(const SymbolHistogram& h, CodeSearch search);

    bool main_constant_ = false;
    int main_constant_symbol_ = 0;
    int main_sent_ = 0;          // lengths sent: up to the last used symbol
    uint8_t main_lengths_[kMainSymbols] = {};
    uint16_t main_codes_[kMainSymbols] = {};
    std::vector<LengthToken> tokens_;
    SmallCode length_code_;
    SmallCode position_;
    uint64_t header_bits_ = 0;
};

// Exact size in bits of a block holding the n symbols.
uint64_t block_bits(const LzSymbol* symbols, size_t n, CodeSearch search = CodeSearch::kThorough);

// Writes the symbols as one or more blocks; none holds more than 65536.
void write_blocks(BitWriter& out, const LzSymbol* symbols, size_t n,
                  CodeSearch search = CodeSearch::kThorough);

// Exact size in bits of what write_blocks writes for the n symbols.
uint64_t written_bits(const LzSymbol* symbols, size_t n);

// Where to end blocks: an estimate of each candidate block's cost (header
// plus entropy of its symbols) is minimised over block ends on a grid of
// granularity symbols. Returns the end index of each block, the last being n.
std::vector<size_t> choose_block_ends(const LzSymbol* symbols, size_t n, size_t granularity);

// Block ends (the end index of each block, the last being n) moved where the
// blocks cost less as write_blocks writes them: neighbours are merged while
// one block costs less than the two, then each end between two blocks is
// shifted, in steps from first_step down to 8 symbols, while the pair gets
// cheaper, and neighbours are merged once more.
void refine_block_ends(const LzSymbol* symbols, std::vector<size_t>& ends, size_t first_step);

}  // namespace zof
