// Bits to bytes, most significant bit first, as the decoder reads them.
#pragma once
#include <cstdint>
#include <vector>

namespace zof {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Appends the low count bits of value (count 0..32), first bit highest.
    void put(uint32_t value, int count) {
        if (pending_bits_ >= 32) drain();
        pending_ = pending_ << count | (value & mask(count));
        pending_bits_ += count;
    }

    // Pads with zero bits to a whole byte and moves everything to the output.
    void finish() {
        drain();
        while (pending_bits_ > 0) {
            int shift = pending_bits_ - 8;
            out_.push_back(static_cast<uint8_t>(shift >= 0 ? pending_ >> shift : pending_ << -shift));
            pending_bits_ = shift > 0 ? shift : 0;
        }
        pending_ = 0;
    }

    uint64_t bit_count() const { return out_.size() * 8ull + static_cast<uint64_t>(pending_bits_); }

private:
    static uint64_t mask(int count) { return (uint64_t{1} << count) - 1; }

    void drain() {
        while (pending_bits_ >= 8) {
            pending_bits_ -= 8;
            out_.push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
        }
        pending_ &= mask(pending_bits_);
    }

    std::vector<uint8_t>& out_;
    uint64_t pending_ = 0;    // the last pending_bits_ bits not yet in out_, lowest last
    int pending_bits_ = 0;    // below 64 after every put: at most 31 + 32
};

}  // namespace zof
