/*
 * Prices and writes blocks of LZ symbols, each block under Huffman codes of its own, and decides
 * where one block ends and the next begins. A BlockCode built from a block's symbol counts picks
 * its codes by total cost, their description included; it then reports that cost in bits or writes
 * the block. choose_block_ends places the ends by an entropy estimate, refine_block_ends shifts
 * and merges them by real cost, and write_blocks emits a range of symbols. Every choice rests on
 * counted bits, so the counting functions must follow the writing ones field by field.
 */
#include "encode/block_code.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "encode/huffman_code.h"

namespace zof {

namespace {

// Compared with the number of lengths already sent, which is at least 1 at that point, so it never
// matches and the position code gets no run field.
constexpr int kNoRun = -1;

// Trailing zero lengths are not sent: {2, 0, 1, 0, 0} gives 3. The last length sent is therefore
// nonzero, and the result is 0 only when all lengths are zero.
int last_used(const uint8_t* lengths, int n) {
    while (n > 0 && lengths[n - 1] == 0) n--;
    return n;
}

// Zero lengths that the 2-bit run after the third length code covers.
int run_after_third(const uint8_t* lengths, int i, int sent) {
    // The run field holds at most 3. Zeros beyond that are sent as ordinary lengths.
    int r = 0;
    while (r < (1 << kLengthCodeSkipBits) - 1 && i + r < sent && lengths[i + r] == 0) r++;
    return r;
}

// A length of a small alphabet takes 3 bits up to 6; 7 and above are 7 in 3
// bits followed by (length - 7) one bits and a zero bit.
int small_length_bits(int len) {
    // A length of 6 takes 3 bits; 7 takes 3 + 0 + 1 = 4 and 9 takes 3 + 2 + 1 = 6.
    return len < kAuxLengthEscape ? kAuxLengthBits : kAuxLengthBits + (len - kAuxLengthEscape) + 1;
}

// The exact size of what write_small puts out for the same arguments. A change to one must be made
// in the other, or the cheapest code is chosen by a wrong price.
uint64_t small_header_bits(const SmallCode& c, int run_after) {
    if (c.constant) return 2 * kAuxCountBits;
    int sent = last_used(c.lengths, c.count);
    uint64_t bits = kAuxCountBits;
    for (int i = 0; i < sent;) {
        bits += small_length_bits(c.lengths[i++]);
        if (i == run_after) {
            bits += kLengthCodeSkipBits;
            i += run_after_third(c.lengths, i, sent);
        }
    }
    return bits;
}

// A count of 0 announces the constant form, followed by its one symbol. The two forms can't be
// confused: a code of two or more symbols has nonzero lengths, so its count is above 0.
void write_small(BitWriter& out, const SmallCode& c, int run_after) {
    if (c.constant) {
        out.put(0, kAuxCountBits);
        out.put(static_cast<uint32_t>(c.constant_symbol), kAuxCountBits);
        return;
    }
    int sent = last_used(c.lengths, c.count);
    out.put(static_cast<uint32_t>(sent), kAuxCountBits);
    for (int i = 0; i < sent;) {
        int len = c.lengths[i++];
        if (len < kAuxLengthEscape) {
            out.put(static_cast<uint32_t>(len), kAuxLengthBits);
        } else {
            out.put(kAuxLengthEscape, kAuxLengthBits);
            int ones = len - kAuxLengthEscape;
            // For a length of 9, ones is 2 and (4 - 1) << 1 = 6 goes out in 3 bits: 110.
            out.put(((1u << ones) - 1) << 1, ones + 1);
        }
        // The field follows directly once run_after lengths are out, even if the run is 0; when
        // fewer lengths are sent it is absent altogether.
        if (i == run_after) {
            int r = run_after_third(c.lengths, i, sent);
            out.put(static_cast<uint32_t>(r), kLengthCodeSkipBits);
            i += r;
        }
    }
}

// A small alphabet's code: deep codes cost more to send, so every length
// limit is tried and the cheapest description plus symbols is kept.
SmallCode choose_small_code(const uint32_t* freq, int count, int run_after) {
    SmallCode best;
    best.count = count;
    int used = 0;
    for (int s = 0; s < count; s++)
        if (freq[s]) {
            used++;
            best.constant_symbol = s;
        }
    if (used < 2) return best;  // constant form; symbol 0 for an unused alphabet
    best.constant = false;
    uint64_t best_cost = std::numeric_limits<uint64_t>::max();
    int sorted[kLengthCodeSymbols];
    int m = sort_used_symbols(freq, count, sorted);
    // Codes of at most L bits can tell apart only 2^L symbols, so lower limits are impossible: 5
    // used symbols start at limit 3.
    int min_limit = 1;
    while ((1 << min_limit) < used) min_limit++;
    for (int limit = min_limit; limit <= kMaxCodeLength; limit++) {
        SmallCode c;
        c.count = count;
        c.constant = false;
        build_sorted_code_lengths(freq, count, sorted, m, limit, c.lengths);
        uint64_t cost = small_header_bits(c, run_after);
        int deepest = 0;
        for (int s = 0; s < count; s++) {
            cost += uint64_t{freq[s]} * c.lengths[s];
            deepest = std::max<int>(deepest, c.lengths[s]);
        }
        // On a tie the lower limit stays, since it was tried first.
        if (cost < best_cost) {
            best_cost = cost;
            std::memcpy(best.lengths, c.lengths, sizeof c.lengths);
        }
        // The code stayed below its limit, so a higher limit would only build the same code again.
        if (deepest < limit) break;  // the limit no longer binds
    }
    build_canonical_codes(best.lengths, count, best.codes);
    return best;
}

// Main lengths as sent: a nonzero length L as symbol L + 2; runs of zero
// lengths as single zeros (0), 3..18 (1 and 4 bits) or 20..531 (2 and 9 bits).
void tokenize_lengths(const uint8_t* lengths, int sent, std::vector<LengthToken>& tokens) {
    // The caller reuses one vector for all its tries, so the tokens of the previous one are
    // dropped first.
    tokens.clear();
    for (int i = 0; i < sent;) {
        if (lengths[i]) {
            tokens.push_back({static_cast<uint8_t>(lengths[i] + kLengthCodeBias), 0});
            i++;
            continue;
        }
        int run = 0;
        while (i + run < sent && lengths[i + run] == 0) run++;
        i += run;
        // Takes the longest token that fits until the run is used up. A run of 25 becomes one long
        // token with extra 5; a run of 19 is too short for that and becomes a short token of 18
        // (extra 15) and one single zero; a run of 2 becomes two single zeros.
        while (run > 0) {
            if (run >= kLongZeroRunBase) {
                int k = std::min(run, kLongZeroRunMax);
                tokens.push_back({kLengthCodeLongRun, static_cast<uint16_t>(k - kLongZeroRunBase)});
                run -= k;
            } else if (run >= kShortZeroRunBase) {
                int k = std::min(run, kShortZeroRunMax);
                tokens.push_back({kLengthCodeShortRun, static_cast<uint16_t>(k - kShortZeroRunBase)});
                run -= k;
            } else {
                tokens.push_back({kLengthCodeZero, 0});
                run--;
            }
        }
    }
}

int token_extra_bits(int symbol) {
    return symbol == kLengthCodeShortRun ? kShortZeroRunBits
           : symbol == kLengthCodeLongRun ? kLongZeroRunBits
                                          : 0;
}

}  // namespace

// Fewer than two main symbols in use need no code: the block names the symbol, and the length code
// is the constant form of an empty alphabet. header_bits_ then adds up the fields in front of the
// symbols as write sends them, so both must change together.
BlockCode::BlockCode(const SymbolHistogram& h, CodeSearch search) {
    int used = 0;
    for (int s = 0; s < kMainSymbols; s++)
        if (h.main[s]) {
            used++;
            main_constant_symbol_ = s;
        }
    if (used < 2) {
        main_constant_ = true;
        uint32_t none[kLengthCodeSymbols] = {};
        length_code_ = choose_small_code(none, kLengthCodeSymbols, kLengthCodeSkipAfter);
    } else {
        choose_main_code(h, search);
    }
    position_ = choose_small_code(h.position, kPositionSymbols, kNoRun);

    header_bits_ = kBlockSizeBits + small_header_bits(length_code_, kLengthCodeSkipAfter) +
                   small_header_bits(position_, kNoRun);
    if (main_constant_) {
        header_bits_ += 2 * kMainCountBits;
    } else {
        header_bits_ += kMainCountBits;
        for (const LengthToken& t : tokens_)
            header_bits_ += length_code_.lengths[t.symbol] + token_extra_bits(t.symbol);
    }
}

// The main lengths cost bits to send, more when they are many different
// values. Besides the optimal lengths for the counts, flatter ones (counts
// raised by a constant, a lower length limit) are tried, and the cheapest
// lengths plus symbols are kept: in a small block that often wins.
void BlockCode::choose_main_code(const SymbolHistogram& h, CodeSearch search) {
    struct Try {
        uint32_t raise;
        int limit;
    };
    static const Try kTries[] = {{0, kMaxCodeLength}, {2, kMaxCodeLength}, {1, kMaxCodeLength},
                                 {4, kMaxCodeLength}, {8, kMaxCodeLength}, {0, 13},
                                 {0, 11},             {1, 12},             {2, 11}};
    // The quick search makes only the first try, the optimal lengths for the true counts.
    const size_t tries = search == CodeSearch::kQuick ? 1 : sizeof kTries / sizeof *kTries;
    uint64_t best_cost = std::numeric_limits<uint64_t>::max();
    uint32_t freq[kMainSymbols];
    uint8_t lengths[kMainSymbols];
    std::vector<LengthToken> tokens;
    // Raising every used count by one constant keeps their order.
    int sorted[kMainSymbols];
    const int m = sort_used_symbols(h.main, kMainSymbols, sorted);
    for (size_t k = 0; k < tries; k++) {
        const Try& t = kTries[k];
        // Unused symbols stay at 0, or they would be given codes. Raising pulls counts together: 1
        // and 9 raised by 8 become 9 and 17, so their code lengths differ less.
        for (int s = 0; s < kMainSymbols; s++) freq[s] = h.main[s] ? h.main[s] + t.raise : 0;
        build_sorted_code_lengths(freq, kMainSymbols, sorted, m, t.limit, lengths);
        int sent = last_used(lengths, kMainSymbols);
        tokenize_lengths(lengths, sent, tokens);
        uint32_t token_freq[kLengthCodeSymbols] = {};
        for (const LengthToken& tk : tokens) token_freq[tk.symbol]++;
        SmallCode length_code = choose_small_code(token_freq, kLengthCodeSymbols, kLengthCodeSkipAfter);
        uint64_t cost = small_header_bits(length_code, kLengthCodeSkipAfter);
        for (const LengthToken& tk : tokens) cost += length_code.lengths[tk.symbol] + token_extra_bits(tk.symbol);
        // The symbols are priced by their true counts, not the raised ones, so that all tries are
        // compared by what this block would really take. Fields of fixed size are left out, being
        // equal for every try.
        for (int s = 0; s < kMainSymbols; s++) cost += uint64_t{h.main[s]} * lengths[s];
        if (cost < best_cost) {
            best_cost = cost;
            std::memcpy(main_lengths_, lengths, sizeof lengths);
            main_sent_ = sent;
            // The old tokens land in the local vector, which the next try clears before use.
            tokens_.swap(tokens);
            length_code_ = length_code;
        }
    }
    build_canonical_codes(main_lengths_, kMainSymbols, main_codes_);
}

// Bits of the symbols alone, without the header. The extra position bits are the same under any
// code, but they belong to the size.
uint64_t BlockCode::symbol_bits(const SymbolHistogram& h) const {
    uint64_t bits = 0;
    for (int s = 0; s < kMainSymbols; s++) bits += uint64_t{h.main[s]} * main_lengths_[s];
    for (int c = 0; c < kPositionSymbols; c++)
        bits += uint64_t{h.position[c]} * (position_.lengths[c] + position_extra_bits(c));
    return bits;
}

// The symbols must be those counted in the histogram this code was built from: one that was not
// counted there has no code to be written with. The caller also keeps n within kMaxBlockSymbols.
void BlockCode::write(BitWriter& out, const LzSymbol* symbols, size_t n) const {
    out.put(static_cast<uint32_t>(n & 0xFFFF), kBlockSizeBits);
    write_small(out, length_code_, kLengthCodeSkipAfter);
    if (main_constant_) {
        out.put(0, kMainCountBits);
        out.put(static_cast<uint32_t>(main_constant_symbol_), kMainCountBits);
    } else {
        out.put(static_cast<uint32_t>(main_sent_), kMainCountBits);
        for (const LengthToken& t : tokens_) {
            out.put(length_code_.codes[t.symbol], length_code_.lengths[t.symbol]);
            out.put(t.extra, token_extra_bits(t.symbol));
        }
    }
    write_small(out, position_, kNoRun);

    for (size_t i = 0; i < n; i++) {
        const LzSymbol& s = symbols[i];
        out.put(main_codes_[s.main], main_lengths_[s.main]);
        if (s.main < kLiteralSymbols) continue;
        // Distances start at 1, positions at 0. The class gives the position's highest bit and the
        // extra bits give the rest: distance 6 is position 5, which has 2 extra bits and sends 5 -
        // 4 = 1 as 01.
        uint32_t position = s.distance - 1u;
        int cls = position_class(position);
        out.put(position_.codes[cls], position_.lengths[cls]);
        int extra = position_extra_bits(cls);
        if (extra) out.put(position - (1u << extra), extra);
    }
}

// Size of one block, found by building its code without writing anything. Longer ranges go through
// written_bits, which splits them first.
uint64_t block_bits(const LzSymbol* symbols, size_t n, CodeSearch search) {
    SymbolHistogram h;
    h.add(symbols, n);
    BlockCode code(h, search);
    return code.header_bits() + code.symbol_bits(h);
}

// Cuts the range into blocks of the largest size allowed, the last one taking the rest. With n = 0
// nothing is written.
void write_blocks(BitWriter& out, const LzSymbol* symbols, size_t n, CodeSearch search) {
    for (size_t done = 0; done < n;) {
        size_t count = std::min<size_t>(n - done, kMaxBlockSymbols);
        SymbolHistogram h;
        h.add(symbols + done, count);
        BlockCode(h, search).write(out, symbols + done, count);
        done += count;
    }
}

// Splits as write_blocks does. It prices with block_bits' default search, so the result is the
// size written only if write_blocks is given that same search.
uint64_t written_bits(const LzSymbol* symbols, size_t n) {
    uint64_t bits = 0;
    for (size_t done = 0; done < n; done += kMaxBlockSymbols)
        bits += block_bits(symbols + done, std::min<size_t>(n - done, kMaxBlockSymbols));
    return bits;
}

namespace {

// f * log2(f) for every count a block can hold.
const std::vector<float>& n_log_n() {
    // Built once, on the first call. Entry 0 keeps its initial 0, so a symbol not yet seen adds
    // nothing and log2(0) is never taken.
    static const std::vector<float> table = [] {
        std::vector<float> t(kMaxBlockSymbols + 1);
        for (size_t f = 1; f < t.size(); f++) t[f] = static_cast<float>(f * std::log2(double(f)));
        return t;
    }();
    return table;
}

// The estimate's header: a fixed part (block size, two small descriptions)
// and a few bits for each used main symbol and position class.
constexpr float kHeaderFixedBits = 110;
// Charged once for each symbol in use, however often it occurs, which makes the estimate hold back
// from splitting off small blocks.
constexpr float kHeaderBitsPerMainSymbol = 4.5f;
constexpr float kHeaderBitsPerClass = 3.5f;

// One used symbol and its count within a chunk or group. With lists of these, a block can be
// lengthened backwards without scanning its symbols again.
struct Tally {
    uint16_t symbol;  // main symbols, then kMainSymbols + position class
    uint32_t count;
};

}  // namespace

// Finds the cheapest split on chunk borders by dynamic programming: best[j] is the lowest estimate
// for the first j chunks, and from[j] the chunk where the last block of that split starts. Returns
// ascending ends, the last one n, or none for no symbols.
std::vector<size_t> choose_block_ends(const LzSymbol* symbols, size_t n, size_t granularity) {
    std::vector<size_t> ends;
    if (n == 0) return ends;
    // At least 1 keeps the divisions valid; at most kMaxBlockSymbols means a single chunk always
    // fits a block, so every best[j] gets a finite value.
    granularity = std::max<size_t>(1, std::min<size_t>(granularity, kMaxBlockSymbols));
    const size_t chunks = (n + granularity - 1) / granularity;
    if (chunks == 1) return {n};

    // The counts of each chunk, and of each group of kGroup chunks, as short
    // lists of the symbols they use. Far from a block's end its start is
    // looked for group by group: a few symbols more or less matter little
    // in a long block, and the exact refinement moves its ends afterwards.
    constexpr size_t kGroup = 4;
    constexpr size_t kFineChunks = 64;
    auto tally = [&](size_t unit) {
        const size_t units = (n + unit - 1) / unit;
        std::vector<std::vector<Tally>> out(units);
        uint32_t counts[kMainSymbols + kPositionSymbols];
        for (size_t k = 0; k < units; k++) {
            std::memset(counts, 0, sizeof counts);
            size_t end = std::min(n, (k + 1) * unit);
            for (size_t i = k * unit; i < end; i++) {
                counts[symbols[i].main]++;
                if (symbols[i].main >= kLiteralSymbols)
                    counts[kMainSymbols + position_class(symbols[i].distance - 1u)]++;
            }
            for (int s = 0; s < kMainSymbols + kPositionSymbols; s++)
                if (counts[s]) out[k].push_back({static_cast<uint16_t>(s), counts[s]});
        }
        return out;
    };
    const std::vector<std::vector<Tally>> tallies = tally(granularity);
    const std::vector<std::vector<Tally>> groups = tally(granularity * kGroup);

    const std::vector<float>& nlogn = n_log_n();
    std::vector<double> best(chunks + 1, 0);
    std::vector<size_t> from(chunks + 1, 0);
    uint32_t counts[kMainSymbols + kPositionSymbols];
    for (size_t j = 1; j <= chunks; j++) {
        std::memset(counts, 0, sizeof counts);
        double main_sum = 0, pos_sum = 0;
        uint32_t main_total = 0, pos_total = 0, main_used = 0, pos_used = 0;
        best[j] = std::numeric_limits<double>::max();
        size_t end_symbol = std::min(n, j * granularity);
        // Moves the block's start back from j, adding the counts of the chunks it gains, so each
        // start costs only the symbols of the step.
        for (size_t i = j; i > 0;) {
            const std::vector<Tally>* add;
            // A group can be taken only from a start that is a multiple of kGroup. For j = 70
            // single chunks lead to i = 6, where the distance is 64, and on to i = 4; then one
            // group reaches 0.
            if (j - i >= kFineChunks && i % kGroup == 0) {
                i -= kGroup;
                add = &groups[i / kGroup];
            } else {
                add = &tallies[--i];
            }
            // Starts further back would only make the block longer. Leaving before the counts are
            // added also keeps every index within the n_log_n table.
            if (end_symbol - i * granularity > kMaxBlockSymbols) break;
            for (const Tally& t : *add) {
                uint32_t old = counts[t.symbol], now = old + t.count;
                counts[t.symbol] = now;
                if (t.symbol < kMainSymbols) {
                    main_sum += nlogn[now] - nlogn[old];
                    main_total += t.count;
                    main_used += old == 0;
                } else {
                    pos_sum += nlogn[now] - nlogn[old];
                    pos_total += t.count;
                    pos_used += old == 0;
                }
            }
            // Symbols with counts f and total N take about N log2 N minus the sum of f log2 f
            // bits: two symbols used 4 times each give 24 - (8 + 8) = 8, one bit apiece. Extra
            // position bits are left out, as no choice of ends changes them.
            double cost = kHeaderFixedBits + kHeaderBitsPerMainSymbol * main_used +
                          kHeaderBitsPerClass * pos_used + (nlogn[main_total] - main_sum) +
                          (nlogn[pos_total] - pos_sum);
            if (best[i] + cost < best[j]) {
                best[j] = best[i] + cost;
                from[j] = i;
            }
        }
    }
    // from[j] is below j, so the walk ends at 0; it meets the last block first, hence the
    // reversal.
    for (size_t j = chunks; j > 0; j = from[j]) ends.push_back(std::min(n, j * granularity));
    std::reverse(ends.begin(), ends.end());
    return ends;
}

// Improves the ends in place by real block sizes. They must be ascending and the last one the
// symbol count; that one is never moved or removed. Steps shrink by a factor of 4 down to 8, so a
// first_step of 512 tries 512, 128, 32 and 8, and one below 8 leaves only the merging.
void refine_block_ends(const LzSymbol* symbols, std::vector<size_t>& ends, size_t first_step) {
    auto bits = [symbols](size_t from, size_t to) { return written_bits(symbols + from, to - from); };
    auto start = [&ends](size_t k) { return k ? ends[k - 1] : 0; };
    std::vector<uint64_t> cost(ends.size());
    for (size_t k = 0; k < ends.size(); k++) cost[k] = bits(start(k), ends[k]);

    auto merge = [&] {
        for (size_t k = 0; k + 1 < ends.size();) {
            uint64_t merged = bits(start(k), ends[k + 1]);
            if (merged < cost[k] + cost[k + 1]) {
                // Removing end k joins the two blocks, and the cost that slides into place k is
                // overwritten. k stays put, so the joined block is next tried with its new
                // neighbour.
                ends.erase(ends.begin() + static_cast<long>(k));
                cost.erase(cost.begin() + static_cast<long>(k));
                cost[k] = merged;
            } else {
                k++;
            }
        }
    };
    merge();

    constexpr size_t kLastStep = 8;
    for (size_t k = 0; k + 1 < ends.size(); k++) {
        const size_t from = start(k), to = ends[k + 1];
        for (size_t step = first_step; step >= kLastStep; step /= 4) {
            for (bool down : {true, false}) {
                for (;;) {
                    // The sizes are unsigned: a step down past the block's start would wrap
                    // around, so it yields the start itself, which the next line rejects. Both
                    // blocks thus keep at least one symbol.
                    size_t end = down ? (ends[k] - from > step ? ends[k] - step : from) : ends[k] + step;
                    if (end <= from || end >= to) break;
                    uint64_t left = bits(from, end), right = bits(end, to);
                    // Only a strict gain moves the end, so the sum falls with every move and the
                    // loop must stop.
                    if (left + right >= cost[k] + cost[k + 1]) break;
                    ends[k] = end;
                    cost[k] = left;
                    cost[k + 1] = right;
                }
            }
        }
    }
    merge();  // shifted ends may leave neighbours alike
}

}  // namespace zof
