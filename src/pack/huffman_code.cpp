#include "pack/huffman_code.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "pack/stream_format.h"

namespace zof {

void build_code_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
    std::fill(lengths, lengths + n, 0);
    std::vector<int> used;
    for (int s = 0; s < n; s++)
        if (freq[s] != 0) used.push_back(s);
    const int m = static_cast<int>(used.size());
    if (m < 2) return;
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    while ((1 << limit) < m) limit++;

    // Package-merge: level 0 holds the leaves; each further level merges the
    // leaves with the pairs of the level below. The 2m - 2 lightest items of
    // the top level decide the lengths: every leaf taken at a level adds one
    // bit to its symbol, every pair taken there takes two items of the level
    // below. Items of a level are kept as a flag "pair?" in weight order; the
    // leaves inside any prefix are the lightest symbols, in order.
    std::vector<uint64_t> leaf(m);
    for (int i = 0; i < m; i++) leaf[i] = freq[used[i]];
    std::vector<std::vector<uint8_t>> is_pair(limit);
    std::vector<uint64_t> below = leaf, level;
    is_pair[0].assign(m, 0);
    for (int depth = 1; depth < limit; depth++) {
        level.clear();
        is_pair[depth].clear();
        size_t li = 0, pi = 0, pairs = below.size() / 2;
        while (li < leaf.size() || pi < pairs) {
            uint64_t pair = pi < pairs ? below[2 * pi] + below[2 * pi + 1] : UINT64_MAX;
            if (li < leaf.size() && leaf[li] <= pair) {
                level.push_back(leaf[li++]);
                is_pair[depth].push_back(0);
            } else {
                level.push_back(pair);
                is_pair[depth].push_back(1);
                pi++;
            }
        }
        below.swap(level);
    }
    size_t take = 2 * static_cast<size_t>(m) - 2;
    for (int depth = limit - 1; depth >= 0; depth--) {
        size_t leaves = 0;
        for (size_t i = 0; i < take; i++) leaves += is_pair[depth][i] == 0;
        for (size_t i = 0; i < leaves; i++) lengths[used[i]]++;
        take = 2 * (take - leaves);
    }
}

void build_canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    uint32_t count[kMaxCodeLength + 2] = {};
    for (int s = 0; s < n; s++) count[lengths[s]]++;
    count[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (int s = 0; s < n; s++)
        codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

}  // namespace zof
