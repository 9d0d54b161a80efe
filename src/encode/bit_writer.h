// Bits to bytes, most significant bit first, as the decoder reads them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zof {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out), used_(out.size()) {}

    // Appends the low count bits of value (count 0..32), first bit highest.
    void put(uint32_t value, int count) {
        pending_ = pending_ << count | (value & mask(count));
        pending_bits_ += count;
        if (pending_bits_ >= 32) {
            pending_bits_ -= 32;
            uint32_t word = __builtin_bswap32(static_cast<uint32_t>(pending_ >> pending_bits_));
            if (used_ + 4 > out_.size()) out_.resize(std::max<size_t>(2 * out_.size(), used_ + 4096));
            std::memcpy(&out_[used_], &word, 4);
            used_ += 4;
        }
    }

    // Pads with zero bits to a whole byte and moves everything to the output.
    // The output holds exactly the bytes written after this, and not before.
    void finish() {
        out_.resize(used_);
        while (pending_bits_ > 0) {
            int shift = pending_bits_ - 8;
            out_.push_back(static_cast<uint8_t>(shift >= 0 ? pending_ >> shift : pending_ << -shift));
            pending_bits_ = shift > 0 ? shift : 0;
        }
        pending_ = 0;
        used_ = out_.size();
    }

    uint64_t bit_count() const { return used_ * 8ull + static_cast<uint64_t>(pending_bits_); }

private:
    static uint64_t mask(int count) { return (uint64_t{1} << count) - 1; }

    std::vector<uint8_t>& out_;  // grown ahead in large steps; finish() trims it
    size_t used_;                  // bytes of out_ written
    uint64_t pending_ = 0;    // its low pending_bits_ bits follow out_; higher bits are stale
    int pending_bits_ = 0;    // below 32 between puts, so a put never overflows 64 bits
};

}  // namespace zof
