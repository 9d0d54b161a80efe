#include "encode/quick_parse.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "encode/block_code.h"
#include "encode/match_finder.h"

namespace zof {

namespace {

// Collects symbols and writes them as blocks. Block ends are chosen over a
// long stretch at a time; the last block of a stretch is carried over so
// that a stretch's end forces no boundary.
class BlockSink {
public:
    BlockSink(BitWriter& out, const QuickParams& p, size_t data_size)
        : out_(out), grid_(p.block_grid), search_(p.code_search), capacity_(std::min(kStretch, data_size) + 1),
          symbols_(new LzSymbol[capacity_]) {}

    // The fields are stored one by one: building a symbol and copying it
    // whole stalls on the store of its halves, on the hottest path there is.
    void literal(uint8_t byte) {
        LzSymbol& s = next();
        s.main = byte;
        s.distance = 0;
    }
    void match(uint32_t length, uint32_t distance) {
        LzSymbol& s = next();
        s.main = static_cast<uint16_t>(length + kMatchSymbolBias);
        s.distance = static_cast<uint16_t>(distance);
    }
    void finish() { flush(true); }

private:
    static constexpr size_t kStretch = 8 * kMaxBlockSymbols;
    // A full stretch always holds more than its last block, so a flush frees room.
    static_assert(kStretch > kMaxBlockSymbols, "a stretch spans several blocks");

    LzSymbol& next() {
        if (count_ == capacity_) flush(false);
        return symbols_[count_++];
    }

    void flush(bool all) {
        std::vector<size_t> ends = choose_block_ends(symbols_.get(), count_, grid_);
        size_t start = 0;
        for (size_t k = 0; k < ends.size(); k++) {
            if (!all && k + 1 == ends.size()) break;
            write_blocks(out_, symbols_.get() + start, ends[k] - start, search_);
            start = ends[k];
        }
        std::copy(symbols_.get() + start, symbols_.get() + count_, symbols_.get());
        count_ -= start;
    }

    BitWriter& out_;
    size_t grid_;
    CodeSearch search_;
    // Never more symbols than bytes: a small input gets a small buffer, left
    // uninitialised. A long one is flushed whenever the buffer is full.
    size_t capacity_;
    std::unique_ptr<LzSymbol[]> symbols_;
    size_t count_ = 0;  // symbols_ in use
};

// Positions hashed at the end of a match too long to hash all of it.
constexpr uint32_t kTailHashed = 2;

// Most bytes passed over unsearched after one fruitless search.
constexpr uint32_t kMaxSkip = 32;

bool worth_it(const Match& m, const QuickParams& p) {
    return m.length > kMinMatch || (m.length == kMinMatch && m.distance <= p.far_three);
}

// The parsers run in stretches of kProgressStep bytes (a match may reach
// past a stretch's end) and report progress after each.
uint32_t stretch_end(uint32_t i, uint32_t size) {
    return static_cast<uint32_t>(std::min<size_t>(size, i + kProgressStep));
}

void parse_greedy(const uint8_t* data, uint32_t history, uint32_t size, const QuickParams& p, BlockSink& sink,
                  ParseProgress& progress) {
    HashChain chain(data, size, p.hash_bits);
    for (uint32_t q = 0; q < history && size - q >= kMinMatch; q++) chain.insert(q);
    uint32_t misses = 0;  // searches in a row that found nothing
    for (uint32_t i = history; i < size;) {
        for (uint32_t stop = stretch_end(i, size); i < stop;) {
            if (size - i >= kMinMatch) {
                chain.insert(i);
                Match m = chain.longest(i, 0, p.max_chain, p.nice);
                if (worth_it(m, p)) {
                    sink.match(m.length, m.distance);
                    // Inside a long match only its last bytes are hashed: enough
                    // for runs and repeats to find themselves again nearby.
                    uint32_t end = i + m.length;
                    uint32_t from = m.length <= p.insert_limit ? i + 1 : end - kTailHashed;
                    for (uint32_t q = from; q < end && size - q >= kMinMatch; q++) chain.insert(q);
                    i = end;
                    misses = 0;
                    continue;
                }
            }
            sink.literal(data[i++]);
            // Where nothing repeats, ever more bytes go out unsearched, up to a
            // bound that keeps the next repeat from slipping by for long.
            if (p.skip_shift) {
                uint32_t skip = std::min(++misses >> p.skip_shift, kMaxSkip);
                for (; skip > 0 && i < size; skip--) sink.literal(data[i++]);
            }
        }
        progress.reached(i);
    }
}

int gain(const Match& m) { return match_gain(m.length, m.distance); }

// Lazy matching: a match found at i is held while a match that starts one
// or two bytes later is worth more (counting the literals it leaves);
// then the best one held is taken.
void parse_lazy(const uint8_t* data, uint32_t history, uint32_t size, const QuickParams& p, BlockSink& sink,
                ParseProgress& progress) {
    HashChain chain(data, size, p.hash_bits);
    uint32_t hashed = 0;  // positions below this are in the chains
    auto search = [&](uint32_t pos) {
        for (; hashed <= pos && size - hashed >= kMinMatch; hashed++) chain.insert(hashed);
        Match m = size - pos >= kMinMatch ? chain.longest(pos, 0, p.max_chain, p.nice) : Match{0, 0};
        return worth_it(m, p) ? m : Match{0, 0};
    };
    uint32_t literals = history;  // first byte not yet sent
    for (uint32_t i = history; i < size;) {
        for (uint32_t stop = stretch_end(i, size); i < stop;) {
            Match m = search(i);
            if (m.length == 0) {
                i++;
                continue;
            }
            while (m.length < p.lazy_stop && i + 1 < size) {
                Match next = search(i + 1);
                if (next.length && gain(next) > gain(m) + kLiteralGain) {
                    m = next;
                    i += 1;
                    continue;
                }
                if (i + 2 >= size) break;
                next = search(i + 2);
                if (next.length && gain(next) > gain(m) + 2 * kLiteralGain) {
                    m = next;
                    i += 2;
                    continue;
                }
                break;
            }
            for (; literals < i; literals++) sink.literal(data[literals]);
            sink.match(m.length, m.distance);
            i += m.length;
            literals = i;
        }
        progress.reached(literals);
    }
    for (; literals < size; literals++) sink.literal(data[literals]);
}

}  // namespace

void quick_encode(const uint8_t* data, size_t history, size_t size, const QuickParams& params,
                  BitWriter& out, ParseProgress& progress) {
    BlockSink sink(out, params, size - history);
    uint32_t n = static_cast<uint32_t>(size), h = static_cast<uint32_t>(history);
    if (params.lazy)
        parse_lazy(data, h, n, params, sink, progress);
    else
        parse_greedy(data, h, n, params, sink, progress);
    sink.finish();
}

}  // namespace zof
