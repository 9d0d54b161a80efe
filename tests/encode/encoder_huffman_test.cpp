// Length-limited code lengths: they must fill the code space exactly (the
// module refuses anything else), respect the limit, and cost no more than
// needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "encode/huffman_code.h"

namespace {

// Cost of an unlimited Huffman code, by the textbook merging of the two
// lightest weights.
uint64_t huffman_cost(const std::vector<uint32_t>& freq) {
    // std::greater turns the queue round, so top() is the lightest weight.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
    for (uint32_t f : freq)
        if (f) q.push(f);
    // Each merge puts one more bit on every symbol beneath it, so the merged weights add up to the
    // sum of frequency times length. Weights 1, 2, 3, 4 merge to 3, 6 and 10, a cost of 19.
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

// Such weights give the deepest tree, n - 1 levels for n symbols, so 19 of them need 18 bits
// without a limit, far over 7.
std::vector<uint32_t> fibonacci(int n) {
    std::vector<uint32_t> f = {1, 1};
    while (static_cast<int>(f.size()) < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    return f;
}

TEST(CodeLengths, FillTheSpaceWithinTheLimitAtLeastCost) {
    struct Case {
        const char* name;
        std::vector<uint32_t> freq;
        int limit;
        bool binds;  // whether the limit is below the unlimited code's depth
    };
    // Three symbols used out of 510, far apart; the others must get length 0.
    std::vector<uint32_t> sparse(510, 0);
    sparse[3] = 9;
    sparse[300] = 1;
    sparse[509] = 4;
    const Case cases[] = {
        {"two", {5, 5}, 16, false},
        {"skewed", {1, 2, 3, 4, 100, 1000}, 16, false},
        {"equal", std::vector<uint32_t>(19, 7), 16, false},
        {"sparse, unused between", sparse, 16, false},
        {"fibonacci 30, limit 16", fibonacci(30), 16, true},
        {"fibonacci 19, limit 7", fibonacci(19), 7, true},
        {"fibonacci 17, limit 5 (the least for 17)", fibonacci(17), 5, true},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.freq.size());
        std::vector<uint8_t> len(n);
        zof::build_code_lengths(c.freq.data(), n, c.limit, len.data());
        uint64_t space = 0, cost = 0;
        for (int s = 0; s < n; s++) {
            EXPECT_EQ(len[s] == 0, c.freq[s] == 0) << c.name << ", symbol " << s;
            EXPECT_LE(len[s], c.limit) << c.name;
            // A code of length L takes 2^(16 - L) of the 65536 possible 16-bit patterns. Two codes
            // of length 1 take 32768 each and fill the space exactly.
            if (len[s]) space += uint64_t{1} << (16 - len[s]);
            cost += uint64_t{c.freq[s]} * len[s];
        }
        EXPECT_EQ(space, 65536u) << c.name;
        // A limit that binds must cost something; otherwise the result has to match the optimum.
        if (c.binds)
            EXPECT_GT(cost, huffman_cost(c.freq)) << c.name;
        else
            EXPECT_EQ(cost, huffman_cost(c.freq)) << c.name;
    }
}

TEST(CodeLengths, FewerThanTwoUsedSymbolsGetNoLengths) {
    for (std::vector<uint32_t> freq : {std::vector<uint32_t>{0, 0, 0}, std::vector<uint32_t>{0, 9, 0}}) {
        // Filled with 99 so that the zeros expected below must have been written by the call.
        std::vector<uint8_t> len(freq.size(), 99);
        zof::build_code_lengths(freq.data(), static_cast<int>(freq.size()), 16, len.data());
        for (uint8_t l : len) EXPECT_EQ(l, 0);
    }
}

TEST(CanonicalCodes, ShorterFirstThenSymbolOrder) {
    // Lengths {2, 1, 3, 3} give 10, 0, 110, 111; a symbol without a length none.
    const uint8_t len[] = {2, 1, 3, 0, 3};
    // code[3] belongs to the symbol without a length and is not looked at.
    uint16_t code[5];
    zof::build_canonical_codes(len, 5, code);
    EXPECT_EQ(code[0], 0b10);
    EXPECT_EQ(code[1], 0b0);
    EXPECT_EQ(code[2], 0b110);
    EXPECT_EQ(code[4], 0b111);
}

}  // namespace
