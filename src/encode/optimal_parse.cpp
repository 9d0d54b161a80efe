#include "encode/optimal_parse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <emmintrin.h>

#include "encode/block_code.h"
#include "encode/match_finder.h"

namespace zof {

namespace {

constexpr uint32_t kPriceScale = 16;  // prices in sixteenths of a bit
// A path's cost stays below 2^29 (a segment of at most 2^20 bytes, no price
// above 32 bits a byte), so costs compare as signed numbers four at a time.
constexpr uint32_t kUnreached = 0x7FFFFFFF;
constexpr size_t kMaxSegment = size_t{1} << 20;

// What each symbol is expected to cost, with a distance's class priced
// together with its extra bits.
struct Prices {
    uint32_t main[kMainSymbols];
    uint32_t position[kPositionSymbols];

    // -log2 of each symbol's share in a histogram: smooth, so that a parse
    // can move away from the one the histogram came from. A symbol the
    // histogram lacks is priced as somewhat rarer than a single use.
    explicit Prices(const SymbolHistogram& h) {
        from_counts(h.main, kMainSymbols, main);
        from_counts(h.position, kPositionSymbols, position);
        add_extra_bits();
    }

    // The bits under a block's actual codes: what that block's symbols will
    // cost. A symbol without a code gets a code longer than any, and its
    // entry in the header besides.
    explicit Prices(const BlockCode& code) {
        from_lengths(code.main_lengths(), kMainSymbols, main);
        from_lengths(code.position_lengths(), kPositionSymbols, position);
        add_extra_bits();
    }

    uint32_t distance(uint32_t d) const { return position[position_class(d - 1)]; }

private:
    static constexpr double kUnusedExtraBits = 2;
    static constexpr uint32_t kUncodedExtraBits = 4;

    void add_extra_bits() {
        for (int c = 0; c < kPositionSymbols; c++)
            position[c] += kPriceScale * static_cast<uint32_t>(position_extra_bits(c));
    }

    static void from_counts(const uint32_t* freq, int n, uint32_t* price) {
        uint64_t total = 0;
        for (int s = 0; s < n; s++) total += freq[s];
        double log_total = std::log2(double(total + 1));
        for (int s = 0; s < n; s++) {
            double bits = freq[s] ? log_total - std::log2(double(freq[s])) : log_total + kUnusedExtraBits;
            price[s] = static_cast<uint32_t>(std::max(bits, 1.0) * kPriceScale + 0.5);
        }
    }

    static void from_lengths(const uint8_t* lengths, int n, uint32_t* price) {
        uint32_t longest = 0;
        for (int s = 0; s < n; s++) longest = std::max<uint32_t>(longest, lengths[s]);
        for (int s = 0; s < n; s++)
            price[s] = kPriceScale * (lengths[s] ? lengths[s] : longest + kUncodedExtraBits);
    }
};

class OptimalEncoder {
public:
    OptimalEncoder(const uint8_t* data, size_t size, const OptimalParams& p)
        : data_(data), size_(static_cast<uint32_t>(size)), p_(p),
          segment_(std::min(p.segment, kMaxSegment)), tree_(data, size, p.tree_depth) {}

    void encode(uint32_t history, BitWriter& out, ParseProgress& progress) {
        std::vector<LzSymbol> parse, trial, best;
        // The history is only put in the tree: its matches were weighed by the
        // piece it belongs to.
        for (uint32_t pos = 0; pos < history; pos++) {
            tree_.find_and_insert(pos, matches_);
            matches_.clear();
        }
        for (uint32_t begin = history; begin < size_;) {
            uint32_t end = static_cast<uint32_t>(std::min<size_t>(size_, begin + segment_));
            find_matches(begin, end);
            first_parse(begin, end, parse);
            for (int k = 0; k < p_.passes; k++) shortest_path(begin, end, Prices(histogram(parse)), parse);

            std::vector<size_t> ends = choose_block_ends(parse.data(), parse.size(), p_.block_grid);
            uint32_t block_begin = begin;
            size_t first = 0;
            // The blocks' best parses, one after the other, and where each ends.
            segment_parse_.clear();
            block_ends_.clear();
            for (size_t last : ends) {
                uint32_t block_end = block_begin;
                for (size_t i = first; i < last; i++) block_end += length_of(parse[i]);
                best.assign(parse.begin() + static_cast<long>(first), parse.begin() + static_cast<long>(last));
                uint64_t best_bits = block_bits(best.data(), best.size());
                // Passes with the prices of the best parse so far, or of the
                // last one when it was no better; then passes with the best
                // one's actual codes while they help. The best parse is kept.
                const std::vector<LzSymbol>* prices_from = &best;
                for (int k = 0; k < p_.block_passes; k++) {
                    shortest_path(block_begin, block_end, Prices(histogram(*prices_from)), trial);
                    bool better = keep_if_better(best, best_bits, trial);
                    prices_from = better ? &best : &trial;
                }
                for (int k = 0; k < p_.code_passes; k++) {
                    shortest_path(block_begin, block_end, Prices(BlockCode(histogram(best))), trial);
                    if (!keep_if_better(best, best_bits, trial)) break;
                }
                segment_parse_.insert(segment_parse_.end(), best.begin(), best.end());
                block_ends_.push_back(segment_parse_.size());
                block_begin = block_end;
                first = last;
            }
            // The ends were chosen on an estimate and before the reparses:
            // now the exact cost of the final symbols moves them.
            if (p_.refine_step) refine_block_ends(segment_parse_.data(), block_ends_, p_.refine_step);
            size_t from = 0;
            for (size_t e : block_ends_) {
                write_blocks(out, segment_parse_.data() + from, e - from);
                from = e;
            }
            begin = end;
            progress.reached(end);
        }
    }

private:
    static uint32_t length_of(const LzSymbol& s) {
        return s.main < kLiteralSymbols ? 1 : s.main - kMatchSymbolBias;
    }

    static bool keep_if_better(std::vector<LzSymbol>& best, uint64_t& best_bits, std::vector<LzSymbol>& trial) {
        uint64_t bits = block_bits(trial.data(), trial.size());
        if (bits >= best_bits) return false;
        best_bits = bits;
        best.swap(trial);
        return true;
    }

    static SymbolHistogram histogram(const std::vector<LzSymbol>& symbols) {
        SymbolHistogram h;
        h.add(symbols.data(), symbols.size());
        return h;
    }

    // The matches of every position of the segment, kept for all passes.
    void find_matches(uint32_t begin, uint32_t end) {
        segment_begin_ = begin;
        matches_.clear();
        first_match_.assign(end - begin + 1, 0);
        for (uint32_t pos = begin; pos < end; pos++) {
            first_match_[pos - begin] = static_cast<uint32_t>(matches_.size());
            tree_.find_and_insert(pos, matches_);
        }
        first_match_[end - begin] = static_cast<uint32_t>(matches_.size());
    }

    // A first parse to take prices from: the longest match wherever there is one.
    // The best match at pos by match_gain, cut to end; length 0 when none.
    Match best_at(uint32_t pos, uint32_t end) const {
        Match best{0, 0};
        int best_gain = 0;
        uint32_t k = pos - segment_begin_;
        for (uint32_t m = first_match_[k]; m < first_match_[k + 1]; m++) {
            uint32_t len = std::min<uint32_t>(matches_[m].length, end - pos);
            if (len < kMinMatch) continue;
            int g = match_gain(len, matches_[m].distance);
            if (best.length == 0 || g > best_gain) {
                best = {static_cast<uint16_t>(len), matches_[m].distance};
                best_gain = g;
            }
        }
        return best;
    }

    // A first parse to take prices from: lazy matching by gain over the
    // matches already found (a match gives way when the next byte's is worth
    // clearly more). It starts the passes nearer a good parse than taking the
    // longest match everywhere does.
    void first_parse(uint32_t begin, uint32_t end, std::vector<LzSymbol>& out) const {
        out.clear();
        for (uint32_t pos = begin; pos < end;) {
            Match m = best_at(pos, end);
            if (m.length && pos + 1 < end) {
                Match next = best_at(pos + 1, end);
                if (next.length && match_gain(next.length, next.distance) >
                                       match_gain(m.length, m.distance) + kLiteralGain)
                    m = {0, 0};
            }
            if (m.length) {
                out.push_back(match_symbol(m.length, m.distance));
                pos += m.length;
            } else {
                out.push_back(literal_symbol(data_[pos++]));
            }
        }
    }

    // The cheapest parse of [begin, end) under the prices: cost_[k] holds the
    // price of the best parse of the first k bytes and step_[k] its last step,
    // a literal (length 1, distance 0) or a match, as length << 16 | distance.
    // Only the nearest match of each length is weighed: a farther one needs as
    // many extra bits or more.
    void shortest_path(uint32_t begin, uint32_t end, const Prices& prices, std::vector<LzSymbol>& out) {
        const uint32_t n = end - begin;
        cost_.assign(n + 1, kUnreached);
        step_.resize(n + 1);
        cost_[0] = 0;
        uint32_t* const cost = cost_.data();
        uint32_t* const step = step_.data();
        const uint32_t* const length_price = prices.main + kMatchSymbolBias;  // by match length
        uint32_t taken_until = 0;  // inside a long match nothing else is weighed
        for (uint32_t k = 0; k < n; k++) {
            uint32_t here = cost[k];
            if (here == kUnreached || k < taken_until) continue;
            uint32_t pos = begin + k;
            uint32_t literal = here + prices.main[data_[pos]];
            if (literal < cost[k + 1]) {
                cost[k + 1] = literal;
                step[k + 1] = kLiteralStep;
            }

            uint32_t mk = pos - segment_begin_;
            const Match* m = matches_.data() + first_match_[mk];
            const Match* m_end = matches_.data() + first_match_[mk + 1];
            if (m == m_end) continue;
            const uint32_t room = n - k;
            uint32_t longest = std::min<uint32_t>(m_end[-1].length, room);
            if (longest >= p_.nice) {
                while (m->length < longest) m++;
                uint32_t c = here + length_price[longest] + prices.distance(m->distance);
                if (c < cost[k + longest]) {
                    cost[k + longest] = c;
                    step[k + longest] = longest << 16 | m->distance;
                }
                taken_until = k + longest;
                continue;
            }
            uint32_t len = kMinMatch;
            uint32_t* const to_cost = cost + k;
            uint32_t* const to_step = step + k;
            for (; m != m_end && len <= longest; m++) {
                uint32_t top = std::min<uint32_t>(m->length, longest);
                uint32_t base = here + prices.distance(m->distance);
                uint32_t distance = m->distance;
                // Four lengths at a time: the bulk of the parse's work.
                __m128i vbase = _mm_set1_epi32(static_cast<int>(base));
                __m128i vstep = _mm_setr_epi32(static_cast<int>(len << 16 | distance),
                                               static_cast<int>((len + 1) << 16 | distance),
                                               static_cast<int>((len + 2) << 16 | distance),
                                               static_cast<int>((len + 3) << 16 | distance));
                const __m128i four = _mm_set1_epi32(4 << 16);
                for (; len + 3 <= top; len += 4) {
                    __m128i c = _mm_add_epi32(vbase, _mm_loadu_si128(reinterpret_cast<const __m128i*>(length_price + len)));
                    __m128i* pc = reinterpret_cast<__m128i*>(to_cost + len);
                    __m128i* ps = reinterpret_cast<__m128i*>(to_step + len);
                    __m128i old_cost = _mm_loadu_si128(pc);
                    __m128i better = _mm_cmpgt_epi32(old_cost, c);
                    _mm_storeu_si128(pc, _mm_or_si128(_mm_and_si128(better, c), _mm_andnot_si128(better, old_cost)));
                    __m128i old_step = _mm_loadu_si128(ps);
                    _mm_storeu_si128(ps, _mm_or_si128(_mm_and_si128(better, vstep), _mm_andnot_si128(better, old_step)));
                    vstep = _mm_add_epi32(vstep, four);
                }
                for (; len <= top; len++) {
                    uint32_t c = base + length_price[len];
                    bool better = c < to_cost[len];
                    to_cost[len] = better ? c : to_cost[len];
                    to_step[len] = better ? (len << 16 | distance) : to_step[len];
                }
            }
        }
        out.clear();
        for (uint32_t k = n; k > 0;) {
            uint32_t length = step[k] >> 16, distance = step[k] & 0xFFFF;
            out.push_back(distance ? match_symbol(length, distance) : literal_symbol(data_[begin + k - 1]));
            k -= length;
        }
        std::reverse(out.begin(), out.end());
    }

    const uint8_t* data_;
    uint32_t size_;
    OptimalParams p_;
    size_t segment_;
    BinaryTree tree_;
    uint32_t segment_begin_ = 0;
    std::vector<Match> matches_;
    std::vector<uint32_t> first_match_;
    static constexpr uint32_t kLiteralStep = 1u << 16;
    std::vector<LzSymbol> segment_parse_;
    std::vector<size_t> block_ends_;
    std::vector<uint32_t> cost_;  // of the shortest path: see shortest_path
    std::vector<uint32_t> step_;
};

}  // namespace

void optimal_encode(const uint8_t* data, size_t history, size_t size, const OptimalParams& params,
                    BitWriter& out, ParseProgress& progress) {
    OptimalEncoder(data, size, params).encode(static_cast<uint32_t>(history), out, progress);
}

}  // namespace zof
