// The plain decoder: the bit reader, tables and decoder written literally,
// a 16-bit bit buffer with one spare byte, fetched a byte at a time, 16-bit
// start codes. The module's decoder reads ahead in blocks with a 64-bit
// buffer and copies matches in pieces; tests compare the two.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace reference {

struct Input {
    // May be shorter or longer than compressed_size: reading stops at whichever end comes first,
    // and made-up bytes stand in after that.
    std::vector<uint8_t> file;     // the bytes from the entry's data on
    uint32_t compressed_size = 0;
    int32_t original_size = 0;
    bool garbled = false;
    std::string password;
    uint8_t garble_modifier = 0;
};

struct Result {
    std::vector<uint8_t> output;
    uint32_t fetched = 0;          // bytes taken from the file: where it stands afterwards
};

// Thrown where the module stops with "Bad file data".
struct BadData : std::runtime_error {
    BadData() : std::runtime_error("Bad file data") {}
};

// Decodes one entry in a single pass. bit_buffer_ holds the next 16 bits of the stream, first bit
// on top, so lookups can peek before they consume; every read goes through fill_bits. The length
// code and the position code share aux_table_ and aux_lengths_, one after the other.
class Decoder {
public:
    explicit Decoder(const Input& in) : in_(in), compressed_left_((int32_t)in.compressed_size) {}

    Result run() {
        Result res;
        block_left_ = 0;
        bit_buffer_ = 0;
        spare_byte_ = 0;
        spare_count_ = 0;
        // Primes bit_buffer_ with two whole bytes; every peek relies on it being full.
        fill_bits(16);
        int32_t produced = 0;
        size_t r = 0;
        std::vector<uint8_t> window(26624);
        auto put = [&](uint8_t b) {
            window[r++] = b;
            if (r == window.size()) {
                r = 0;
                res.output.insert(res.output.end(), window.begin(), window.end());
            }
        };
        // Tested only between symbols, so a last match can carry the output past original_size.
        // With a size of 0 or less nothing is decoded, though two bytes have been fetched.
        while (produced < in_.original_size) {
            unsigned c = decode_main_symbol();
            if (c < 256) {
                produced++;
                put((uint8_t)c);
                continue;
            }
            // Symbols 256 to 509 stand for lengths 3 to 256.
            int length = (int)c - 253;
            produced += length;
            unsigned p = decode_position();
            if (p >= 26624) throw BadData();
            // p = 0 means the byte just written. The copy goes byte by byte because a match may
            // overlap its own output: p = 0 with length 5 repeats one byte five times.
            long src = (long)r - (long)p - 1;
            if (src < 0) src += 26624;
            for (int i = 0; i < length; i++) {
                put(window[src]);
                if (++src == 26624) src = 0;
            }
        }
        res.output.insert(res.output.end(), window.begin(), window.begin() + r);
        res.fetched = fetched_;
        return res;
    }

private:
    // Past compressed_size the byte is 0; if the file ends earlier it is 0xFF, which uses up
    // compressed_left_ but not fetched_. Garbling applies to these filler bytes too, and the
    // password cursor moves on with them.
    uint8_t fetch_byte() {
        uint8_t b = 0;
        if (compressed_left_ != 0) {
            compressed_left_--;
            b = next_ < in_.file.size() ? in_.file[next_] : 0xFF;
            if (next_ < in_.file.size()) {
                next_++;
                fetched_++;
            }
        }
        if (in_.garbled) {
            b ^= (uint8_t)(in_.garble_modifier + (uint8_t)in_.password[cursor_]);
            if (++cursor_ == in_.password.size()) cursor_ = 0;
        }
        return b;
    }

    // Drops n bits from the top of bit_buffer_ and refills it from below. The unused bits of the
    // last byte wait left-aligned in spare_byte_. With 3 spare bits and n = 5, those 3 go in
    // first, then the top 2 of a new byte, leaving 6 spare.
    void fill_bits(int n) {
        if (n <= spare_count_) {
            bit_buffer_ = (uint16_t)((bit_buffer_ << n) | (spare_byte_ >> (8 - n)));
            spare_byte_ = (uint8_t)(spare_byte_ << n);
            spare_count_ -= n;
            return;
        }
        if (spare_count_ > 0)
            bit_buffer_ = (uint16_t)((bit_buffer_ << spare_count_) | (spare_byte_ >> (8 - spare_count_)));
        n -= spare_count_;
        for (;;) {
            uint8_t b = fetch_byte();
            if (n > 8) {
                bit_buffer_ = (uint16_t)((bit_buffer_ << 8) | b);
                n -= 8;
                continue;
            }
            bit_buffer_ = (uint16_t)((bit_buffer_ << n) | (b >> (8 - n)));
            spare_byte_ = (uint8_t)(b << n);
            spare_count_ = 8 - n;
            return;
        }
    }

    unsigned get_bits(int n) {
        unsigned v = n == 0 ? 0 : bit_buffer_ >> (16 - n);
        fill_bits(n);
        return v;
    }

    // Code space counted exactly; the module refuses overfull lengths that
    // a 16-bit count would wrap to look complete, and so does this.
    void build_table(int count, const uint8_t* lengths, int bits, uint16_t* table) {
        unsigned cnt[17] = {};
        unsigned long start[18] = {};
        for (int s = 0; s < count; s++) cnt[lengths[s]]++;
        for (int len = 1; len <= 16; len++) start[len + 1] = start[len] + (cnt[len] << (16 - len));
        // No codes at all: the table keeps its former symbols, while the lengths, now all 0, make
        // lookups take no bits.
        if (start[17] == 0) return;
        // start[17] is the code space used, in units of 16-bit codes. Lengths 1, 2, 3, 3 give
        // 32768 + 16384 + 8192 + 8192 = 65536, a complete code.
        if (start[17] != 65536) throw BadData();
        // Codes that fit the table are counted in slots from here on, longer ones still in 16-bit
        // units. With bits = 8, a code of length 1 fills 128 slots.
        int jut = 16 - bits;
        unsigned weight[17];
        for (int len = 1; len <= 16; len++) {
            if (len <= bits) {
                start[len] >>= jut;
                weight[len] = 1u << (bits - len);
            } else {
                weight[len] = 1u << (16 - len);
            }
        }
        // Slots behind the short codes must be cleared, since 0 below means that no tree node is
        // there yet.
        unsigned i = (unsigned)(start[bits + 1] >> jut);
        if (i != 0)
            for (; i < (1u << bits); i++) table[i] = 0;
        // Nodes are numbered from count up, so lookup can tell them from symbols, which are all
        // smaller.
        unsigned avail = count;
        unsigned mask = 1u << (15 - bits);
        for (int s = 0; s < count; s++) {
            int len = lengths[s];
            if (len == 0) continue;
            unsigned k = (unsigned)start[len];
            start[len] += weight[len];
            if (len <= bits) {
                if (start[len] > (1u << bits)) throw BadData();
                for (unsigned j = k; j < start[len]; j++) table[j] = (uint16_t)s;
                continue;
            }
            // The top bits of k pick the slot; each further bit, moved up to the mask position,
            // picks the right (1) or left (0) child, creating nodes on the way.
            uint16_t* p = &table[k >> jut];
            for (int n = len - bits; n > 0; n--) {
                if (*p == 0) {
                    left_[avail] = right_[avail] = 0;
                    *p = (uint16_t)avail++;
                }
                p = (k & mask) ? &right_[*p] : &left_[*p];
                k = (k << 1) & 0xFFFF;
            }
            *p = (uint16_t)s;
        }
    }

    unsigned lookup(const uint16_t* table, int bits, const uint8_t* lengths, unsigned count) {
        unsigned j = table[bit_buffer_ >> (16 - bits)];
        unsigned mask = 1u << (15 - bits);
        while (j >= count) {
            // All 16 bits are used up without reaching a symbol.
            if (mask == 0) throw BadData();
            j = (bit_buffer_ & mask) ? right_[j] : left_[j];
            mask >>= 1;
        }
        // Only the symbol's own length is consumed; in the constant forms that is 0.
        fill_bits(lengths[j]);
        return j;
    }

    void read_aux_lengths(int count, int special) {
        int n = (int)get_bits(5);
        if (n == 0) {
            unsigned c = get_bits(5);
            for (int i = 0; i < count; i++) aux_lengths_[i] = 0;
            for (auto& slot : aux_table_) slot = (uint16_t)c;
            return;
        }
        if (n > count) throw BadData();
        int i = 0;
        while (i < n) {
            // Values 0 to 6 take 3 bits. From 7 on, each further one bit adds 1 until a zero bit:
            // 111110 is 9, and takes 9 - 3 = 6 bits.
            unsigned c = bit_buffer_ >> 13;
            if (c == 7) {
                unsigned m = 1u << 12;
                while (m && (bit_buffer_ & m)) {
                    m >>= 1;
                    c++;
                }
            }
            if (c > 16) throw BadData();
            fill_bits(c < 7 ? 3 : (int)c - 3);
            aux_lengths_[i++] = (uint8_t)c;
            // The run may go past n, but not past count. A special of -1 never matches.
            if (i == special) {
                int r = (int)get_bits(2);
                while (r-- > 0) aux_lengths_[i++] = 0;
            }
        }
        while (i < count) aux_lengths_[i++] = 0;
        build_table(count, aux_lengths_, 8, aux_table_);
    }

    void read_main_lengths() {
        int n = (int)get_bits(9);
        if (n == 0) {
            unsigned c = get_bits(9);
            for (auto& l : main_lengths_) l = 0;
            for (auto& slot : main_table_) slot = (uint16_t)c;
            return;
        }
        if (n > 510) throw BadData();
        int i = 0;
        while (i < n) {
            unsigned c = lookup(aux_table_, 8, aux_lengths_, 19);
            if (c <= 2) {
                int run = c == 0 ? 1 : c == 1 ? (int)get_bits(4) + 3 : (int)get_bits(9) + 20;
                // The limit is the alphabet size, not n, so a run may pass the announced count.
                if (i + run > 510) throw BadData();
                while (run-- > 0) main_lengths_[i++] = 0;
            } else {
                main_lengths_[i++] = (uint8_t)(c - 2);
            }
        }
        while (i < 510) main_lengths_[i++] = 0;
        build_table(510, main_lengths_, 12, main_table_);
    }

    unsigned decode_main_symbol() {
        if (block_left_ == 0) {
            block_left_ = (uint16_t)get_bits(16);
            // The order is fixed: the main lengths are read with the length code, whose table the
            // position code then overwrites.
            read_aux_lengths(19, 3);
            read_main_lengths();
            read_aux_lengths(17, -1);
        }
        // A size field of 0 wraps to 65535 here, so such a block holds 65536 symbols.
        block_left_--;
        return lookup(main_table_, 12, main_lengths_, 510);
    }

    unsigned decode_position() {
        unsigned j = lookup(aux_table_, 8, aux_lengths_, 17);
        if (j == 0) return 0;
        // Class 5 gives 16 plus 4 extra bits, 16 to 31. Class 16 can exceed the window, which run
        // rejects.
        return (1u << (j - 1)) + get_bits((int)j - 1);
    }

    // Held by reference: the Input must outlive the decoder.
    const Input& in_;
    int32_t compressed_left_;
    size_t next_ = 0;
    uint32_t fetched_ = 0;
    size_t cursor_ = 0;
    uint16_t bit_buffer_ = 0;
    uint8_t spare_byte_ = 0;
    int spare_count_ = 0;
    uint16_t block_left_ = 0;
    uint8_t main_lengths_[510] = {};
    uint16_t main_table_[4096] = {};
    uint8_t aux_lengths_[19] = {};
    uint16_t aux_table_[256] = {};
    // Shared by both codes without a clash: main nodes start at 510, and the small alphabets stay
    // far below. A complete code over 510 symbols needs at most 509 nodes, the last numbered 1018.
    uint16_t left_[1019] = {};
    uint16_t right_[1019] = {};
};

inline Result decode(const Input& in) { return Decoder(in).run(); }

}  // namespace reference
