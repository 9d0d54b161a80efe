// Finding earlier occurrences of the bytes at a position, within the window:
// hash chains for the quick parsers, a binary tree for the thorough one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encode/stream_format.h"

namespace zof {

struct Match {
    uint16_t length;
    uint16_t distance;
};

// Length of the common prefix of a and b, at most limit bytes.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t len = 0;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) len++;
    return len;
}

// What a match is worth to the quick parsers: about four bits for each byte
// it covers, less the bits that its distance's class adds.
inline int match_gain(uint32_t length, uint32_t distance) {
    return 4 * static_cast<int>(length) - position_class(distance - 1);
}

// A literal left before a match costs about this much of the match's gain.
constexpr int kLiteralGain = 3;

// Hash of the three bytes at p, hash_bits wide.
inline uint32_t hash3(const uint8_t* p, int hash_bits) {
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - hash_bits);
}

// Every inserted position, chained by hash of its first three bytes. The
// chain links live in a ring larger than the window, so a link is only
// followed while it still lies within the window.
class HashChain {
public:
    HashChain(const uint8_t* data, size_t size, int hash_bits);

    // Inserts pos (which needs three bytes behind it).
    void insert(uint32_t pos) {
        uint32_t h = hash3(data_ + pos, hash_bits_);
        link_[pos & ring_mask_] = head_[h];
        head_[h] = pos;
    }

    // The best match at pos (inserted already) longer than better_than: the
    // longest, unless a nearer one has the larger match_gain. Looks at up to
    // max_chain candidates and takes the first of nice bytes or more. Length
    // 0 when none.
    Match longest(uint32_t pos, uint32_t better_than, int max_chain, uint32_t nice) const;

private:
    static constexpr uint32_t kRingSize = 1u << 15;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static_assert(kRingSize > kMaxDistance, "a chain link must outlive the window");

    const uint8_t* data_;
    size_t size_;
    int hash_bits_;
    uint32_t ring_mask_;  // a smaller ring for data that fits it: small files are many
    std::vector<uint32_t> head_;
    std::vector<uint32_t> link_;
};

// Every position in a binary search tree, one tree per hash bucket of its
// first three bytes, ordered by the bytes that follow. Walking from the root
// meets ever longer matches at ever larger distances, so one search yields
// the nearest match of each length; the nodes live in a ring as the window
// slides, and nodes older than the window end the walk.
class BinaryTree {
public:
    BinaryTree(const uint8_t* data, size_t size, int max_depth);

    // Appends the matches at pos to out (increasing length; nothing shorter
    // than kMinMatch) and inserts pos. Positions must come in increasing order,
    // every one of them.
    void find_and_insert(uint32_t pos, std::vector<Match>& out);

private:
    static constexpr int kHashBits = 16;
    static constexpr uint32_t kRingSize = 1u << 15;
    static constexpr uint32_t kRingMask = kRingSize - 1;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static_assert(kRingSize > kMaxDistance, "a tree node must outlive the window");

    const uint8_t* data_;
    size_t size_;
    int max_depth_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> children_;  // 2 per ring slot: smaller, greater
};

}  // namespace zof
