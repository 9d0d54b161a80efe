#include "encode/huffman_code.h"

#include <algorithm>

#include "encode/stream_format.h"

namespace zof {

namespace {
constexpr int kMaxSymbols = kMainSymbols;   // the largest alphabet
constexpr int kMaxLimit = kMaxCodeLength;
// The unlimited optimal code by merging the two lightest nodes, with the
// leaves (used, sorted by weight) and the merged nodes in two queues that
// both stay sorted. Sets the lengths and returns true when no code is longer
// than limit; returns false and leaves lengths alone otherwise.
bool huffman_lengths(const uint32_t* freq, const int* used, int m, int limit, uint8_t* lengths) {
    uint64_t weight[2 * kMaxSymbols];
    int parent[2 * kMaxSymbols];
    uint8_t depth[2 * kMaxSymbols];
    for (int i = 0; i < m; i++) weight[i] = freq[used[i]];
    int leaf = 0, merged = m, next = m;
    auto lightest = [&] {
        if (leaf < m && (merged == next || weight[leaf] <= weight[merged])) return leaf++;
        return merged++;
    };
    for (; next < 2 * m - 1; next++) {
        int a = lightest(), b = lightest();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
    }
    depth[2 * m - 2] = 0;
    for (int k = 2 * m - 3; k >= 0; k--) {
        depth[k] = static_cast<uint8_t>(depth[parent[k]] + 1);
        if (k < m && depth[k] > limit) return false;
    }
    for (int i = 0; i < m; i++) lengths[used[i]] = depth[i];
    return true;
}

}  // namespace

int sort_used_symbols(const uint32_t* freq, int n, int* used) {
    int m = 0;
    for (int s = 0; s < n && s < kMaxSymbols; s++)
        if (freq[s] != 0) used[m++] = s;
    // Ties in symbol order, so that equal counts give the same code every time.
    std::sort(used, used + m, [&](int a, int b) { return freq[a] < freq[b] || (freq[a] == freq[b] && a < b); });
    return m;
}

void build_code_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
    int used[kMaxSymbols];
    int m = sort_used_symbols(freq, n, used);
    build_sorted_code_lengths(freq, n, used, m, limit, lengths);
}

void build_sorted_code_lengths(const uint32_t* freq, int n, const int* used, int m, int limit, uint8_t* lengths) {
    std::fill(lengths, lengths + n, 0);
    if (m < 2) return;
    while ((1 << limit) < m) limit++;
    limit = std::min(limit, kMaxLimit);
    if (huffman_lengths(freq, used, m, limit, lengths)) return;

    // Too deep: package-merge. Level 0 holds the leaves; each further level merges the
    // leaves with the pairs of the level below. The 2m - 2 lightest items of
    // the top level decide the lengths: every leaf taken at a level adds one
    // bit to its symbol, every pair taken there takes two items of the level
    // below. A level is kept as a flag "pair?" per item in weight order; the
    // leaves inside any prefix of it are the lightest symbols, in order.
    uint64_t leaf[kMaxSymbols], below[2 * kMaxSymbols], level[2 * kMaxSymbols];
    static thread_local uint8_t is_pair[kMaxLimit][2 * kMaxSymbols];
    for (int i = 0; i < m; i++) below[i] = leaf[i] = freq[used[i]];
    std::fill(is_pair[0], is_pair[0] + m, 0);
    int below_size = m;
    for (int depth = 1; depth < limit; depth++) {
        int size = 0, li = 0, pi = 0, pairs = below_size / 2;
        while (li < m || pi < pairs) {
            uint64_t pair = pi < pairs ? below[2 * pi] + below[2 * pi + 1] : UINT64_MAX;
            bool take_leaf = li < m && leaf[li] <= pair;
            level[size] = take_leaf ? leaf[li++] : (pi++, pair);
            is_pair[depth][size++] = !take_leaf;
        }
        std::copy(level, level + size, below);
        below_size = size;
    }
    int take = 2 * m - 2;
    for (int depth = limit - 1; depth >= 0; depth--) {
        int leaves = 0;
        for (int i = 0; i < take; i++) leaves += is_pair[depth][i] == 0;
        for (int i = 0; i < leaves; i++) lengths[used[i]]++;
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
