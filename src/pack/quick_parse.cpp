#include "pack/quick_parse.h"

#include <vector>

#include "pack/block_code.h"
#include "pack/match_finder.h"

namespace zof {

namespace {

// Collects symbols and writes them as blocks. Block ends are chosen over a
// long stretch at a time; the last block of a stretch is carried over so
// that a stretch's end forces no boundary.
class BlockSink {
public:
    BlockSink(BitWriter& out, size_t grid) : out_(out), grid_(grid) {
        symbols_.reserve(kStretch + kMaxBlockSymbols);
    }

    void push(LzSymbol s) {
        symbols_.push_back(s);
        if (symbols_.size() >= kStretch) flush(false);
    }
    void finish() { flush(true); }

private:
    static constexpr size_t kStretch = 8 * kMaxBlockSymbols;

    void flush(bool all) {
        std::vector<size_t> ends = choose_block_ends(symbols_.data(), symbols_.size(), grid_);
        size_t start = 0;
        for (size_t k = 0; k < ends.size(); k++) {
            if (!all && k + 1 == ends.size()) break;
            write_blocks(out_, symbols_.data() + start, ends[k] - start);
            start = ends[k];
        }
        symbols_.erase(symbols_.begin(), symbols_.begin() + static_cast<long>(start));
    }

    BitWriter& out_;
    size_t grid_;
    std::vector<LzSymbol> symbols_;
};

bool worth_it(const Match& m, const QuickParams& p) {
    return m.length > kMinMatch || (m.length == kMinMatch && m.distance <= p.far_three);
}

void parse_greedy(const uint8_t* data, uint32_t size, const QuickParams& p, BlockSink& sink) {
    HashChain chain(data, size, p.hash_bits);
    for (uint32_t i = 0; i < size;) {
        if (size - i >= kMinMatch) {
            chain.insert(i);
            Match m = chain.longest(i, 0, p.max_chain, p.nice);
            if (worth_it(m, p)) {
                sink.push(match_symbol(m.length, m.distance));
                uint32_t end = i + m.length;
                if (m.length <= p.insert_limit)
                    for (uint32_t q = i + 1; q < end && size - q >= kMinMatch; q++) chain.insert(q);
                i = end;
                continue;
            }
        }
        sink.push(literal_symbol(data[i++]));
    }
}

// A match found at i - 1 waits while the search at i may find a longer one;
// then either the byte at i - 1 goes out as a literal and the new match
// waits, or the waiting match is taken.
void parse_lazy(const uint8_t* data, uint32_t size, const QuickParams& p, BlockSink& sink) {
    HashChain chain(data, size, p.hash_bits);
    Match waiting{0, 0};
    bool byte_waiting = false;
    for (uint32_t i = 0; i < size;) {
        Match m{0, 0};
        if (size - i >= kMinMatch) {
            chain.insert(i);
            if (waiting.length < p.lazy_stop) m = chain.longest(i, waiting.length, p.max_chain, p.nice);
            if (!worth_it(m, p)) m = {0, 0};
        }
        if (waiting.length >= kMinMatch && m.length <= waiting.length) {
            sink.push(match_symbol(waiting.length, waiting.distance));
            uint32_t end = i - 1 + waiting.length;
            for (uint32_t q = i + 1; q < end && size - q >= kMinMatch; q++) chain.insert(q);
            i = end;
            waiting = {0, 0};
            byte_waiting = false;
            continue;
        }
        if (byte_waiting) sink.push(literal_symbol(data[i - 1]));
        waiting = m;
        byte_waiting = true;
        i++;
    }
    if (byte_waiting) sink.push(literal_symbol(data[size - 1]));
}

}  // namespace

void quick_encode(const uint8_t* data, size_t size, const QuickParams& params, BitWriter& out) {
    BlockSink sink(out, params.block_grid);
    uint32_t n = static_cast<uint32_t>(size);
    if (params.lazy)
        parse_lazy(data, n, params, sink);
    else
        parse_greedy(data, n, params, sink);
    sink.finish();
}

}  // namespace zof
