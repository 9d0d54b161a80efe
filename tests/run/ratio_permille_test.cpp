// Thousandths of two signed 32-bit counts, as the listing and the progress
// indicator compute them.
#include <gtest/gtest.h>

#include "run/run_state.h"

namespace {

// Half the denominator is added before the division: 2 of 3 is (2000 + 1) / 3 = 667, and 1 of 3 is
// 1001 / 3 = 333. Where another factor of ten would overflow the numerator, the denominator is
// divided instead: 0x0CCCCCCC over 1000 becomes 2147483640 over 10, which gives 0x0CCCCCCC again,
// and its low 16 bits are 52428.
TEST(RatioPermille, EdgeCases) {
    struct Case {
        // Unsigned, so that patterns such as 0xFFFFFFFF fit the braces without narrowing; the cast
        // in the loop turns that one into -1.
        uint32_t numerator, denominator;  // bit patterns of the signed counts
        // A negative result appears as its low 16 bits: -9 is 65536 - 9 = 65527.
        uint16_t expected;
        const char* why;
    } cases[] = {
        {0, 0, 0, "zero denominator"},
        {5, 0, 0, "zero denominator, numerator not zero"},
        {0x7FFFFFFF, 1, 0, "denominator divided down to zero"},
        {0, 100, 0, "nothing of something"},
        {100, 100, 1000, "equal counts"},
        {150, 100, 1500, "more than the whole"},
        {1, 3, 333, "rounded down"},
        {2, 3, 667, "rounded up by half the denominator"},
        {9, 5, 1800, "half the denominator truncated"},
        {1000, 1, 16960, "only the low 16 bits of 1000000 are returned"},
        {214748364, 1000, 52428, "0x0CCCCCCC once, then only the low 16 bits"},
        {0x0CCCCCCC, 99999999, 2147, "0x0CCCCCCC itself is still multiplied"},
        {200000000, 400000000, 500, "multiplied once, then the denominator divided twice"},
        {0x7FFFFFFF, 0x7FFFFFFF, 1000, "largest counts"},
        {0x7FF09616, 0x7B50C861, 1038, "the rounding addend would carry: both halved first"},
        {0xFFFFFFFF, 100, 65527, "negative numerator: -9 in 16 bits"},
        {0xFFFFFFFF, 0xFFFFFFFF, 1001, "both negative"},
        {0x80000000, 0x80000000, 0, "top bits set: the multiplication wraps"},
        {0x7FFFFFFF, 0x80000000, 64537, "negative denominator"},
        {0x80000000, 1, 0, "smallest numerator"},
        {1, 0x80000000, 0, "smallest denominator"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ratio_permille((int32_t)c.numerator, (int32_t)c.denominator), c.expected)
            << c.why << " (" << c.numerator << ", " << c.denominator << ")";
}

// The listing's totals: 64-bit sums of unsigned sizes, the ratio not cut to
// 16 bits.
TEST(RatioPermille, TotalsInSixtyFourBits) {
    // The expected value is 64 bits wide too, so 1000 over 1 gives 1000000 here against 16960
    // above. 5976883200 already exceeds 2^32, and UINT64_MAX / 2 times 1000 would overflow even 64
    // bits.
    struct Case {
        uint64_t numerator, denominator, expected;
        const char* why;
    } cases[] = {
        {0, 0, 0, "zero denominator"},
        {315, 415, 759, "small totals as the 32-bit ratio gives them"},
        {1000, 1, 1000000, "not cut to 16 bits"},
        {5976883200ull, 5976883200ull, 1000, "three entries of 1,992,294,400 bytes"},
        {300000000, 400000000, 750, "past 0x0CCCCCCC still exact"},
        {3ull << 40, 1ull << 40, 3000, "far past 2^32"},
        {UINT64_MAX / 2, UINT64_MAX / 2, 1000, "largest sums: the denominator is cut instead"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(total_ratio_permille(c.numerator, c.denominator), c.expected)
            << c.why << " (" << c.numerator << ", " << c.denominator << ")";
}

}  // namespace
