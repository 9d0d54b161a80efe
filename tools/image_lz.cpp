// The image stream, written by the post-link tool and read by the unpacking
// stub (src/platform/unpack_*.S) and by unpack() below.
//
// Format notes
// - One stream of bytes in which bits and whole bytes interleave. The bits
//   come from a one-byte buffer read from its high bit down; when a bit is
//   wanted and the buffer is spent, the next byte of the stream becomes the
//   buffer. Literals and the low bytes of offsets are taken from the stream
//   where they stand, so the encoder reserves each buffer byte at the point
//   where the decoder will fetch it.
// - gamma(n), n >= 1: for each bit of n below its leading one, from the
//   high end, a 1 and then that bit; then a 0. gamma(1) is the single bit 0.
// - The copy offset (initially 1) lives on from one match to the next.
// - The stream is a chain of three kinds of token, beginning with literals:
//     literals  gamma(n), then n bytes copied to the output; then a bit:
//               0 -> a match at the last offset, 1 -> a match at a new one
//     last      gamma(n): n bytes copied from the last offset back
//     new       gamma(h): h = 1..255 is 1 + the high byte of offset - 1,
//               h = 256 ends the stream; then a byte, the low byte of
//               offset - 1; then gamma(m): m + 1 bytes copied from offset
//               back
//   After either kind of match a bit: 0 -> literals, 1 -> a new match.
// - The end code's 18 bits follow every byte of literals and offsets, so a
//   buffer byte that holds some of them ends the stream; its unread low bits
//   are ones. The stream never ends in a zero byte, and so a file cut short
//   shows at its last byte.
//   A match at the last offset straight after a match would be part of it,
//   so the bit after a match never asks for one; two runs of literals in a
//   row would be one run, so the bit after literals never asks for those.
// - Copies run forward one byte at a time, so an offset below the length
//   repeats the last bytes (offset 1 repeats one byte).
#include "image_lz.h"

#include <algorithm>
#include <array>
#include <limits>

namespace image_lz {
namespace {

constexpr uint32_t kEndHigh = 256;     // gamma value of a new offset's high part that ends the stream
constexpr int kStates = 8;             // arrivals kept per position
constexpr int kChainDepth = 1024;      // earlier positions examined per position
constexpr uint32_t kLengthsTried = 64;  // every match length up to this is tried; beyond, the longest
constexpr uint32_t kTakeAtOnce = 256;  // a match this long is taken without looking inside it

uint32_t gamma_bits(uint32_t n) {
    uint32_t bits = 1;
    while (n > 1) {
        bits += 2;
        n >>= 1;
    }
    return bits;
}

enum State : uint8_t { kStart, kAfterLiterals, kAfterMatch };
enum Step : uint8_t { kLiteral, kLast, kNew };

// One way of reaching a position: the cheapest found for its state and
// offset, with the step that led here.
struct Arrival {
    uint64_t cost;  // bits so far
    uint32_t offset;
    uint32_t run;  // literals in the current run (kAfterLiterals)
    uint32_t from;
    uint32_t length;  // bytes of the step
    uint8_t from_slot;
    State state;
    Step step;
};

struct Slots {
    std::array<Arrival, kStates> a;
    int count = 0;
};

// A longer run of literals costs less to lengthen (its length code grows at
// each power of two), so runs of another order of length are other states:
// kept apart, a run cut by a one-byte match cannot crowd out the long run
// that is cheaper in the end.
uint32_t run_order(const Arrival& a) {
    uint32_t order = 0;
    for (uint32_t r = a.run; r > 1; r >>= 1) order++;
    return order;
}

void relax(Slots& slots, const Arrival& next) {
    int worst = 0;
    for (int i = 0; i < slots.count; i++) {
        Arrival& have = slots.a[i];
        if (have.state == next.state && have.offset == next.offset &&
            run_order(have) == run_order(next)) {
            if (next.cost < have.cost) have = next;
            return;
        }
        if (have.cost > slots.a[worst].cost) worst = i;
    }
    if (slots.count < kStates) {
        slots.a[slots.count++] = next;
    } else if (next.cost < slots.a[worst].cost) {
        slots.a[worst] = next;
    }
}

uint32_t match_length(const std::vector<uint8_t>& in, size_t at, size_t offset) {
    size_t n = 0, left = in.size() - at;
    while (n < left && in[at + n] == in[at + n - offset]) n++;
    return static_cast<uint32_t>(n);
}

class BitStream {
public:
    void bit(int b) {
        if (left_ == 0) {
            buffer_at_ = out_.size();
            out_.push_back(0);
            left_ = 8;
        }
        left_--;
        if (b) out_[buffer_at_] |= static_cast<uint8_t>(1u << left_);
    }
    void gamma(uint32_t n) {
        int top = 31;
        while (!(n >> top)) top--;
        for (int i = top - 1; i >= 0; i--) {
            bit(1);
            bit((n >> i) & 1);
        }
        bit(0);
    }
    void byte(uint8_t b) { out_.push_back(b); }
    // The bits of the last buffer byte that no one reads are ones.
    void fill_last() {
        if (left_) out_[buffer_at_] |= static_cast<uint8_t>((1u << left_) - 1);
        left_ = 0;
    }
    std::vector<uint8_t>& bytes() { return out_; }

private:
    std::vector<uint8_t> out_;
    size_t buffer_at_ = 0;
    int left_ = 0;
};

}  // namespace

std::vector<uint8_t> pack(const std::vector<uint8_t>& image) {
    const size_t n = image.size();
    std::vector<Slots> at(n + 1);
    at[0].a[0] = Arrival{0, 1, 0, 0, 0, 0, kStart, kLiteral};
    at[0].count = 1;

    // Earlier positions by their first two bytes, newest first.
    std::vector<int32_t> head(1 << 16, -1), prev(n, -1);
    auto key = [&](size_t p) { return image[p] | (image[p + 1] << 8); };

    struct Candidate {
        uint32_t offset, length;
    };
    std::vector<Candidate> found;
    size_t skip_to = 0;
    for (size_t p = 0; p < n; p++) {
        // The nearest offset for each longer length: a farther one costs more.
        found.clear();
        if (p + 1 < n && p >= skip_to) {
            uint32_t longest = 1;
            int depth = 0;
            for (int32_t q = head[key(p)]; q >= 0 && p - q <= kMaxOffset && depth < kChainDepth;
                 q = prev[q], depth++) {
                uint32_t len = match_length(image, p, p - q);
                if (len > longest) {
                    found.push_back({static_cast<uint32_t>(p - q), len});
                    longest = len;
                    if (len >= kTakeAtOnce) break;
                }
            }
        }
        if (p + 1 < n) {
            prev[p] = head[key(p)];
            head[key(p)] = static_cast<int32_t>(p);
        }
        if (p < skip_to) continue;
        Slots& here = at[p];
        if (!found.empty() && found.back().length >= kTakeAtOnce) skip_to = p + found.back().length;

        int best = -1;
        for (int i = 0; i < here.count; i++) {
            const Arrival& a = here.a[i];
            if (a.state != kStart && (best < 0 || a.cost < here.a[best].cost)) best = i;
            // One more literal: the run's length code grows at each power of two.
            Arrival lit{a.cost + 8, a.offset, 1, static_cast<uint32_t>(p), 1, static_cast<uint8_t>(i),
                        kAfterLiterals, kLiteral};
            if (a.state == kAfterLiterals) {
                lit.run = a.run + 1;
                lit.cost += gamma_bits(lit.run) - gamma_bits(a.run);
            } else {
                lit.cost += gamma_bits(1) + (a.state == kAfterMatch ? 1 : 0);
            }
            relax(at[p + 1], lit);
            if (a.state == kAfterLiterals && a.offset <= p) {
                uint32_t len = match_length(image, p, a.offset);
                for (uint32_t l = 1; l <= len; l = (l < kLengthsTried || l == len) ? l + 1 : len) {
                    relax(at[p + l], Arrival{a.cost + 1 + gamma_bits(l), a.offset, 0,
                                             static_cast<uint32_t>(p), l, static_cast<uint8_t>(i),
                                             kAfterMatch, kLast});
                }
            }
        }
        if (best < 0) continue;
        // A new offset costs the same from either state: only the cheapest way here matters.
        const Arrival& from = here.a[best];
        uint32_t shorter = 1;
        for (const Candidate& c : found) {
            uint32_t high = ((c.offset - 1) >> 8) + 1;
            uint64_t base = from.cost + 1 + gamma_bits(high) + 8;
            for (uint32_t l = shorter + 1; l <= c.length;
                 l = (l < shorter + kLengthsTried || l == c.length) ? l + 1 : c.length) {
                relax(at[p + l], Arrival{base + gamma_bits(l - 1), c.offset, 0, static_cast<uint32_t>(p),
                                         l, static_cast<uint8_t>(best), kAfterMatch, kNew});
            }
            shorter = c.length;
        }
    }

    // The cheapest arrival at the end, then the steps back to the start.
    int last = -1;
    for (int i = 0; i < at[n].count; i++)
        if (last < 0 || at[n].a[i].cost < at[n].a[last].cost) last = i;
    std::vector<const Arrival*> steps;
    for (size_t p = n; p > 0;) {
        const Arrival* a = &at[p].a[last];
        steps.push_back(a);
        last = a->from_slot;
        p = a->from;
    }
    std::reverse(steps.begin(), steps.end());

    BitStream out;
    size_t pos = 0;
    for (size_t i = 0; i < steps.size();) {
        const Arrival* a = steps[i];
        if (a->step == kLiteral) {
            size_t run = 0;
            while (i + run < steps.size() && steps[i + run]->step == kLiteral) run++;
            if (pos > 0) out.bit(0);  // after a match: literals
            out.gamma(static_cast<uint32_t>(run));
            for (size_t k = 0; k < run; k++) out.byte(image[pos++]);
            i += run;
            continue;
        }
        if (a->step == kLast) {
            out.bit(0);  // after literals: the last offset
            out.gamma(a->length);
        } else {
            out.bit(1);
            out.gamma(((a->offset - 1) >> 8) + 1);
            out.byte(static_cast<uint8_t>(a->offset - 1));
            out.gamma(a->length - 1);
        }
        pos += a->length;
        i++;
    }
    out.bit(1);
    out.gamma(kEndHigh);
    out.fill_last();
    return std::move(out.bytes());
}

// The stub's decoder written out plainly, with every read and copy checked.
bool unpack(const uint8_t* in, size_t in_size, size_t size, std::vector<uint8_t>& out) {
    const uint8_t* in_next = in;
    const uint8_t* in_end = in + in_size;
    unsigned buffer = 0, left = 0;
    bool broken = false;
    auto bit = [&]() -> unsigned {
        if (left == 0) {
            if (in_next == in_end) return broken = true, 0;
            buffer = *in_next++;
            left = 8;
        }
        left--;
        return (buffer >> left) & 1;
    };
    auto gamma = [&]() -> uint32_t {
        uint32_t n = 1;
        while (!broken && bit()) {
            if (n >> 31) return broken = true, 0;
            n = (n << 1) | bit();
        }
        return n;
    };
    auto copy = [&](size_t offset, uint64_t length) {
        if (offset > out.size() || length > size - out.size()) return false;
        for (uint64_t i = 0; i < length; i++) out.push_back(out[out.size() - offset]);
        return true;
    };
    out.clear();
    size_t offset = 1;
    bool literals = true;
    for (;;) {
        if (literals) {
            uint32_t run = gamma();
            if (broken || run > size - out.size() || run > static_cast<size_t>(in_end - in_next))
                return false;
            out.insert(out.end(), in_next, in_next + run);
            in_next += run;
            if (!bit()) {
                uint32_t length = gamma();
                if (broken || !copy(offset, length)) return false;
            } else {
                literals = false;
                continue;
            }
        } else {
            uint32_t high = gamma();
            if (broken || high > kEndHigh) return false;
            if (high == kEndHigh) return out.size() == size;
            if (in_next == in_end) return false;
            offset = (static_cast<size_t>(high - 1) << 8 | *in_next++) + 1;
            uint32_t length = gamma();
            if (broken || !copy(offset, static_cast<uint64_t>(length) + 1)) return false;
        }
        // After a match: 0 -> literals, 1 -> a new offset.
        literals = !bit();
        if (broken) return false;
    }
}

}  // namespace image_lz
