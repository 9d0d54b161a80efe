// A bit writer for hand-built compressed streams: fields go in most
// significant bit first, bytes in order, the last byte padded with 0 bits.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtest {

class BitWriter {
public:
    // Appends the low `bits` bits of value (bits 0..32), the highest first.
    BitWriter& put(uint32_t value, int bits) {
        assert(bits >= 0 && bits <= 32);
        for (int i = bits - 1; i >= 0; i--) put_bit((value >> i) & 1);
        return *this;
    }
    // Appends `count` copies of one bit.
    BitWriter& repeat(int bit, size_t count) {
        for (size_t i = 0; i < count; i++) put_bit(bit);
        return *this;
    }
    // Appends whole bytes, as if put(byte, 8) for each.
    BitWriter& append(const std::vector<uint8_t>& more) {
        for (uint8_t b : more) put(b, 8);
        return *this;
    }
    size_t bit_count() const { return bits_; }
    // The bytes so far; an incomplete last byte is padded with 0 bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void put_bit(int bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= (uint8_t)(0x80 >> (bits_ % 8));
        bits_++;
    }
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

}  // namespace vtest
