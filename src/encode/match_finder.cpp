#include "encode/match_finder.h"

#include <algorithm>

namespace zof {

namespace {

// The least power of two that holds size, at least 2^min_bits, at most 2^max_bits.
int bits_for(size_t size, int min_bits, int max_bits) {
    int bits = min_bits;
    while (bits < max_bits && (size_t{1} << bits) < size) bits++;
    return bits;
}

}  // namespace

HashChain::HashChain(const uint8_t* data, size_t size, int hash_bits)
    : data_(data), size_(size), hash_bits_(bits_for(size, 8, hash_bits)),
      ring_mask_((1u << bits_for(size, 8, 15)) - 1), head_(size_t{1} << hash_bits_, kNone),
      link_(ring_mask_ + 1, kNone) {}

Match HashChain::longest(uint32_t pos, uint32_t better_than, int max_chain, uint32_t nice) const {
    uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxMatch, size_ - pos));
    if (limit < kMinMatch) return {0, 0};
    nice = std::min(nice, limit);
    uint32_t best_len = std::max(better_than, kMinMatch - 1);
    // The result is kept in whole registers and packed at the end: updating a
    // Match in place is two 16-bit stores, and reading it back whole stalls.
    uint32_t found_len = 0, found_distance = 0;
    int best_gain = 0;
    const uint8_t* here = data_ + pos;
    for (uint32_t cand = link_[pos & ring_mask_]; cand != kNone && max_chain-- > 0;
         cand = link_[cand & ring_mask_]) {
        uint32_t distance = pos - cand;
        if (distance > kMaxDistance) break;
        const uint8_t* there = data_ + cand;
        // The byte that would make this match longer is checked first.
        if (best_len < limit && there[best_len] != here[best_len]) continue;
        uint32_t len = common_length(there, here, limit);
        // Candidates come nearest first, so a farther one must be longer; it
        // must also make up for the longer distance.
        if (len > best_len && (found_len == 0 || match_gain(len, distance) > best_gain)) {
            best_len = found_len = len;
            found_distance = distance;
            best_gain = match_gain(len, distance);
            if (len >= nice) break;
        }
    }
    return {static_cast<uint16_t>(found_len), static_cast<uint16_t>(found_distance)};
}

BinaryTree::BinaryTree(const uint8_t* data, size_t size, int max_depth)
    : data_(data), size_(size), max_depth_(max_depth), head_(size_t{1} << kHashBits, kNone),
      children_(2 * kRingSize, kNone) {}

void BinaryTree::find_and_insert(uint32_t pos, std::vector<Match>& out) {
    uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxMatch, size_ - pos));
    if (limit < kMinMatch) return;  // no three bytes to hash: never a match source either
    const uint8_t* here = data_ + pos;
    uint32_t h = hash3(here, kHashBits);
    uint32_t cand = head_[h];
    head_[h] = pos;

    // The new node becomes the root of its bucket; the old tree is split
    // into the strings below and above it, which become its two subtrees.
    // smaller_slot / greater_slot are where the next such string is hung;
    // the common prefix with both bounds (smaller_len, greater_len) is known.
    uint32_t* smaller_slot = &children_[2 * (pos & kRingMask)];
    uint32_t* greater_slot = smaller_slot + 1;
    uint32_t smaller_len = 0, greater_len = 0, best = kMinMatch - 1;
    for (int depth = max_depth_;; depth--) {
        if (cand == kNone || pos - cand > kMaxDistance || depth == 0) {
            *smaller_slot = *greater_slot = kNone;
            return;
        }
        uint32_t* node = &children_[2 * (cand & kRingMask)];
        const uint8_t* there = data_ + cand;
        uint32_t len = std::min(smaller_len, greater_len);
        len += common_length(there + len, here + len, limit - len);
        if (len > best) {
            best = len;
            out.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(pos - cand)});
        }
        if (len == limit) {
            // Equal as far as we look: the old node's subtrees become ours.
            *smaller_slot = node[0];
            *greater_slot = node[1];
            return;
        }
        if (there[len] < here[len]) {
            *smaller_slot = cand;
            smaller_slot = node + 1;
            cand = *smaller_slot;
            smaller_len = len;
        } else {
            *greater_slot = cand;
            greater_slot = node;
            cand = *greater_slot;
            greater_len = len;
        }
    }
}

}  // namespace zof
